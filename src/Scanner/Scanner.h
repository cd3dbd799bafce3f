#pragma once

#include "Scanner/FlashMapPtr.h"
#include "Scanner/Options.h"
#include "Scanner/ScannerParameters.h"
#include "Scanner/Setting.h"
#include "cdb/CDB.h"
#include "cdb/CommandSet.h"
#include "cdb/MsgBuffer.h"
#include "link/CommandObject.h"
#include "link/STIIF.h"
#include "link/Scsi.h"
#include "pipeline/core/MessageImage.h"
#include "pipeline/core/MessageQueue.h"
#include "pipeline/core/Recycler.h"
#include "pipeline/core/SumBuf.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CAddressData;
class CImage;
class CMessageString;
class CCmdError;
class IScannerPrompt;
class IStatusSink;

// The one place where service functions become command sequences. It carries the current
// scan settings (the setting record it is), knows which transport reaches the device
// (UseStillImage of the options it is), identifies the connected model and its firmware
// state and offers every device operation of the tool.
//
// Every command goes through one of the three routed calls Command, ReadCommand and
// WriteCommand: each sends through the transport UseStillImage selects and hands a failure
// to OnCommandError, which decodes hardware errors and throws the same error on. Operations
// throw that CCmdError unless they are documented as catching it.
class CScanner : public CSetting, public COptions {
public:
    // The line statistics the light adjustment keeps in the scanner object from one run to
    // the next: the profiles it measured and the parts it split them into.
    enum class Profile {
        LineAverage,   // the last line-average scan
        Black,         // the black reference of the bit adjustment
        BlackFront,    // its halves of a duplex feeder scan
        BlackBack,
        White,         // the white reference
        WhiteFront,
        WhiteBack,
        Shading,       // the shading coefficients made from the white reference
        ShadingPlane1, // the white reference's planes (or even/odd parts on the flatbed)
        ShadingPlane2,
        ShadingPlane3,
        SaturateFront, // the saturation measurement's halves
        SaturateBack,
        DarkFront,     // the black level measurement's halves
        DarkBack,
        Count
    };
    static constexpr std::size_t kProfileCount = static_cast<std::size_t>(Profile::Count);
    static_assert(kProfileCount == 15, "the light adjustment keeps fifteen profiles");

    static constexpr std::uint16_t kMeasurementDivisor = 1200;

    CScanner();
    ~CScanner() override;
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    // The two transports. By default the scanner's own still-image and SCSI-generic
    // transports; another pair (not owned) may be put in their place, either may be null (a
    // route to a null transport fails with a command error).
    void SetTransports(CCommandObject* stillImage, CCommandObject* scsi);
    CSTIIF& GetStillImageTransport() { return m_ownStillImage; }
    CScsi& GetScsiTransport() { return m_ownScsi; }
    // Where progress texts go besides the log (the scan pipeline); may be null.
    void SetStatusSink(IStatusSink* sink) { m_statusSink = sink; }

    // --- the transport interface, routed by UseStillImage ------------------------------
    std::string GetCandidateName(int index) const;
    bool Open();
    void Close();
    void Reset();
    int Command(const CCDB& cdb);
    int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::size_t length);
    int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::size_t length);
    int ExecuteRead(const CCDB& cdb, CMsgBuffer& buffer) { return ReadCommand(cdb, buffer.GetData(), buffer.GetSize()); }
    int ExecuteWrite(const CCDB& cdb, const CMsgBuffer& buffer)
    {
        return WriteCommand(cdb, buffer.GetData(), buffer.GetSize());
    }
    // Sends a built command with its data phase (data in lands in block.data).
    int Execute(CommandBlock& block);
    // 0xFFFF with the SCSI transport selected.
    std::uint32_t QueryDriverValue();

    // Decodes a failed command and throws it on; never returns. A hardware error
    // (4/80h/04h) is asked about with the diagnostic command and gets the unit's text as
    // its extra text.
    [[noreturn]] virtual void OnCommandError(CCmdError& error);

    // --- connection and identity ---------------------------------------------------------
    // Opens the still-image transport, else the SCSI one, then initialises. False when no
    // scanner answers. Throws the still-image open's CCmdError (LinkFault::InUse, naming
    // the holder) when the scanner is there but another program holds it, so the caller
    // can say who; and, like any command, a failed identification.
    bool Connect(int mode);
    bool ConnectByName(const std::string& name);
    // Appends every name to the candidate names (kept from earlier calls), then Connect(0).
    bool ConnectByName(const std::vector<std::string>& names);
    // Makes the names the candidates and asks the still-image transport whether a device
    // that one of them accepts is attached, without opening it.
    bool IsAnyDevicePresent(const std::vector<std::string>& names);
    virtual bool SelectDevice(const std::string& name);
    void Initialize(int mode);
    bool IsOpen() const { return !m_deviceName.empty(); }
    const std::string& GetDeviceName() const { return m_deviceName; }
    const std::vector<std::string>& GetCandidateNames() const { return m_candidateNames; }

    void TestUnitReady();
    void TestUnitReadyQuiet();
    void Inquiry(CMsgBuffer& buffer, std::size_t size);
    void ReadVitalProductData();
    bool ReadFirmwareInfo(std::uint16_t module, std::string& name, std::string& version);
    std::string GetBoardPartNumber(const std::string& boardName = {}) const;
    void FlushEventRecords();

    const std::string& GetInquiryText() const { return m_inquiryText; }
    const std::string& GetFirmwareRevision() const { return m_firmwareRevision; }
    const std::string& GetModelName() const { return m_modelName; }
    bool IsBootMode() const { return m_bootMode != 0; }
    void SetBootMode(bool boot) { m_bootMode = boot ? 1 : 0; }
    bool IsMainFirmware() const { return m_mainFirmware != 0; }
    bool IsModelGroup1() const;
    bool IsModelGroup2() const;
    bool IsModelGroup3() const;

    // Sensor line layout 0-2 of the scan pipeline; also chooses the full width of the
    // QF-M850 family.
    std::int32_t GetSensorLayout() const { return m_sensorLayout; }
    void SetSensorLayout(std::int32_t code) { m_sensorLayout = code; }
    bool IsEndOfData() const { return m_endOfData != 0; }
    void SetEndOfData(bool end) { m_endOfData = end ? 1 : 0; }
    CSumBuf& GetProfile(Profile which) { return m_profiles[static_cast<std::size_t>(which)]; }
    const CSumBuf& GetProfile(Profile which) const { return m_profiles[static_cast<std::size_t>(which)]; }

    // --- paper adjustments: registration, double feed, feed sensor, scale rate (src/adjust)
    // Worker thread. Command errors pass on as CCmdError after the restores each promises:
    // the registration values read at the start of a failed registration adjustment, the
    // factory scale read at the start of a failed scale-rate adjustment.
    void RegistDFDAdjustment(bool regist, bool dfd);
    void RegistAdjustment() { RegistDFDAdjustment(true, false); }
    void DFDAdjustment() { RegistDFDAdjustment(false, true); }
    void RegistAndDFDAdjustment() { RegistDFDAdjustment(true, true); }
    // A failure is told in a message box and stores nothing.
    void FeedSensorAdjustment();
    // A rejected result, a QF-M845 not in its U-turn path and a missing eject signal are told
    // in message boxes; the adjustment then returns normally.
    void ScaleRateAdjustment();
    // Scans one sheet into a front and (duplex) a back image lined up for the distance between
    // the two reading positions, each cropped to `width` pixels. left/top: window offsets in
    // pixels and lines; windowLength in lines (-1 full length, as with fullLength set).
    void ScanPaper(CImage& front, CImage& back, std::int32_t leftOffset, std::int32_t topOffset,
                   std::int32_t wantedWidth, std::int32_t windowLength, std::int32_t xres, std::int32_t yres,
                   bool fullLength, bool duplexScan);

    // The user's "WRITELOG" switch: adjustments and inspections write their extra
    // diagnostic files only while it is non-zero. Read from worker threads.
    int GetLogFlag() const { return m_logFlag.load(); }
    void SetLogFlag(int value) { m_logFlag.store(value); }

    // --- persistent parameters and settings -------------------------------------------
    CScannerParameters& Parameters() { return m_parameters; }
    const CScannerParameters& Parameters() const { return m_parameters; }
    void LoadParameters();
    void SaveParameters();
    void SaveChangedParameters();
    void ApplyParameterDefaults();
    // Without a destination: the default settings from the parameters; returns the even
    // byte count per line. With one: copies the whole record there and returns 0.
    std::int32_t SetDefaultScanSettings(tagSETTING* destination = nullptr);
    void SetResolution(std::uint16_t x, std::uint16_t y);
    std::int32_t SetWidth(std::int32_t pixels);
    std::int32_t BytesPerLine(std::int32_t pixels) const;
    std::int32_t GetFullLength() const { return FullLength(); }

    // --- scanning --------------------------------------------------------------------------
    void SetMeasurementUnit(std::uint16_t divisor);
    void SetWindow(std::uint8_t windowId);
    void SetWindow(std::uint8_t windowId, const tagSETTING& settings);
    void DefineScanMode();
    void DefineFilterScanMode();
    void DefineImprinterScanMode();
    void DefineTimeDateScanMode();
    void DefineAddScanMode(bool off);
    void ClearScanModeFlag();
    void Scan(bool duplex, std::uint32_t scanMode);
    void ScanWithSettings() { Scan(duplex != 0, static_cast<std::uint32_t>(scanMode)); }
    void ObjectPosition(std::uint8_t positionType);
    bool TryObjectPosition(std::uint8_t positionType);
    void ReadLightAdjMode() { ReadLightAdjMode(Record()); }
    void ReadLightAdjMode(tagSETTING& settings);
    void WriteLightAdjMode() { WriteLightAdjMode(Record()); }
    void WriteLightAdjMode(const tagSETTING& settings);
    void ReadAdjustData() { ReadAdjustData(Record()); }
    void ReadAdjustData(tagSETTING& settings);
    void WriteAdjustData() { WriteAdjustData(Record()); }
    void WriteAdjustData(const tagSETTING& settings);
    void StartShading();
    std::pair<std::uint32_t, std::uint32_t> ReadShadingStatus();
    void ReadFrontEndRegisters(CMsgBuffer& buffer);

    // --- scan pipeline (defined with the pipeline, src/pipeline) -------------------------
    // Raw data is read in blocks of this many bytes, one READ and one message each.
    static constexpr std::size_t kReadBlockSize = 0x100000;
    // One READ of image data. A READ that ends with the incorrect-length indicator delivered
    // the rest of the page: the buffer is cut by the residue and the end-of-data flag set.
    std::unique_ptr<CMsgBuffer> ReadBlock();
    // Posts ReadBlock results until the page's end-of-data flag is set.
    void ReadToQueue(CMessageQueue& queue);
    // Starts the converter and the reader thread of one scan batch.
    void StartPipeline();
    // True while either thread of the batch still runs; once both have ended they are joined.
    bool IsPipelineBusy();
    // Ends the batch: makes the reader stop waiting for control messages, joins both
    // threads and empties the image, raw, control and status queues, in this order.
    void StopPipeline();
    // Makes the reader stop waiting for control messages and end the batch.
    void CancelPipeline();
    bool IsPipelineCancelled() const { return m_cancel.load(); }
    // One page from the image queue, the caller's settings copy following the stream's
    // setting changes; null when the batch ended before a page began. A command error of
    // the batch is thrown when its end message arrives.
    std::unique_ptr<CMessageImage> GetPageImage(CSetting& settings);
    // The window of a one-page batch: resolutions, length (-1: the whole page) and offsets.
    struct PageWindow {
        std::int32_t xres, yres, length, left, top;
    };
    // Starts a batch for one page of the window (with the sensor layout a group-2 scanner
    // needs first) and takes the page from it, null when none began. The batch still runs
    // on return, for the caller to stop; a failure stops it before it is thrown.
    std::unique_ptr<CMessageImage> StartOnePageBatch(const PageWindow& window);
    // One 8-bit one-channel page of full width and length through the pipeline into the
    // caller's image.
    void ScanPage(CImage& destination);
    // The light adjustment's measurement, without the pipeline's threads: sends the current
    // adjustment values (with the start flag first the scan-mode pages and windows), scans
    // one page of 12-bit lines and makes `profile` the per-pixel average of all its lines
    // with the sensor's inactive pixels removed: per plane the front side, then in duplex
    // the back side, each as wide as the sensor delivers. Flag value 4 scans in mode 509.
    // A READ failure, and "Software error" for a resolution other than 300 and 600 dpi,
    // are thrown as CCmdError.
    static constexpr std::uint32_t kLineAveragePaperWhite = 4;
    void ScanLineAverage(CSumBuf& profile, bool start, std::uint32_t flags = 0);

    // --- lamp and front-end setup, sensor adjustment (defined in src/adjust) -------------
    // Puts the record into its measurement form: the scan mode code, duplex exactly for the
    // feeder's both-sides source, both resolutions the horizontal one, 12 bits, the plain
    // full width, 8 lines, filter code and window option cleared.
    void SetMeasurementSettings(std::int32_t scanModeCode);
    // The lamp setup of a paper scan on the working values (gain[0], offset[0], led[1]):
    // offset, light, gain, offset again. 1 when every step succeeded; command errors pass
    // through, the duplex flag restored.
    int AdjustLampAnapro();
    int LampOffsetAdjustment();
    int LampLightAdjustment();
    int LampGainAdjustment();
    // What MeasureLampLevels finds: each side's level and, with three channels, the maxima
    // of its red, green and blue planes.
    struct LampLevels {
        int front = 0;
        int back = 0;
        std::array<std::array<int, 3>, 2> colour{};
    };
    // Kind 1 gray at full LED, kind 2 colour at full LED, kind 0 the current LEDs and
    // channel count; the dark profile is taken off each pixel (not below 0).
    LampLevels MeasureLampLevels(int kind);
    // One line-average measurement in the measurement form with the filter bytes off (they
    // are put back, also when the measurement fails).
    void MeasureForLamp(CSumBuf& profile);
    // The lighting filter bytes on led[1]: keep-only colour (filter[2], filter[3]), then the
    // dropped colour (filter[0], filter[1]).
    void ApplyLEDMasks();
    // Closed forms of the front end: the offset that brings a dark level to the target, the
    // gain that brings a white level to the target, the LED value on the straight line
    // through two measurements at which the level reaches the target. The first two log
    // their call.
    static int GetOffsetRegister_Feeder(int level, int gain, int offset, int target);
    static int GetGainRegister(int level, int gain, int target);
    static int InterpolateLED(int lowLed, int lowLevel, int highLed, int highLevel, int target);
    // profile - other per element where that is greater than floor, else floor; compared
    // without wrapping, so a value below other's gives floor.
    static void SubtractFloor(CSumBuf& profile, const CSumBuf& other, std::uint32_t floor);
    // The dark level the lamp setup's offset step aims at, and the white level of its gain
    // step, for the connected model.
    int LampOffsetTarget() const;
    int LampGainTarget() const;

    // The sensor adjustment: LED values, front-end offsets and gains, then the black and
    // white level check. Each stage and the whole sequence throw CCmdError on failure
    // ("Adjustment failed.", a level check's message, a command's error).
    void SensorAdjustment();
    enum class SensorStage { LED, Anapro, Bit };
    // One stage started alone: the scan-mode page's option bit cleared first.
    void SensorStageAlone(SensorStage stage);
    void LEDAdjustment();
    void AnaproAdjustment();
    void BitAdjustment();
    // The sensor connection check; on an error the setting record is put back as it was.
    void ConnectCheck();
    // Applies a value as ApplySetting does; a channel offset or gain of the feeder's front
    // (channel 1) or back (channel 2) also sets that side's per-colour copies, which the
    // adjustment-data page carries to the scanner.
    void ApplyAdjustmentSetting(std::int32_t id, std::int32_t value);
    void AllLEDsOff();
    void CISLEDAdjustment(int frontTarget, int backTarget);
    void LEDArrayAdjustment(int frontTarget, int backTarget);
    void AdjustLEDPair(int frontTarget, int backTarget, std::int32_t frontId, std::int32_t backId);
    std::pair<int, int> MeasureSaturateLevel();
    std::pair<int, int> MeasureBlackLevel(int offset1, int offset2);
    void AnaproOffsetAdjustment();
    void AdjustOffsets(int startOffset);
    void AnaproGainAdjustment();
    void AdjustGains(int minimum, int maximum);
    int GetGainTarget() const;
    // 1 when every value from start to the end of the range (a negative length: to the end
    // of the profile) lies in [minimum, maximum].
    static int CheckRange(const CSumBuf& profile, int minimum, int maximum, int start, int length);
    // What the sensor adjustment carries from step to step, apart from the working values.
    struct SensorResults {
        std::uint16_t led[2][6]{};  // the LED runs' values, front and back
        std::uint8_t gain[8][9]{};  // copies of the gain and offset groups
        std::uint8_t offset[8][9]{};
        int blackLevel[2]{};        // MeasureBlackLevel's front and back
        int saturateLevel[2]{};     // MeasureSaturateLevel's
    };
    const SensorResults& GetSensorResults() const { return m_sensorResults; }
    // AdjustGains gives up after this many measurements.
    static constexpr int kGainPassLimit = 32;
    // --- end of the lamp setup and sensor adjustment ---------------------------------------

    // Posts a progress text to the status queue (and the status sink, if any) and the log.
    void PostStatus(const std::string& text);
    // The next status text, or null when there is none (no waiting).
    std::unique_ptr<CMessageString> PopStatus();
    CMessageQueue& ControlQueue() { return m_controlQueue; }
    CMessageQueue& RawQueue() { return m_rawQueue; }
    CMessageQueue& ImageQueue() { return m_imageQueue; }
    CMessageQueue& StatusQueue() { return m_statusQueue; }
    bool IsPipelineRunning() const { return m_pipelineRunning.load(); }

    // --- service values --------------------------------------------------------------------
    void ReadServicePage(CMsgBuffer& page);
    void WriteServicePage(const CMsgBuffer& page);
    void ReadServiceUserPage(CMsgBuffer& page);
    void WriteServiceUserPage(const CMsgBuffer& page);
    std::uint32_t GetTotalCount();
    void SetTotalCount(std::uint32_t value);
    void ResetCounters();
    std::string GetSerialNumber();
    void SetSerialNumber(const std::uint8_t (&bytes)[16]);
    std::pair<std::uint8_t, std::uint8_t> GetSensorType();
    void SetSensorType(std::uint8_t a, std::uint8_t b);
    std::uint32_t GetSleepTime();
    void SetSleepTime(std::uint32_t value);
    static std::uint32_t DefaultSleepTime();
    std::uint32_t GetMaxDocumentLength();
    void SetMaxDocumentLength(std::uint32_t micrometres);
    static std::uint32_t NormalDocumentLength();
    static std::uint32_t LongDocumentLength();
    std::uint16_t GetUserScale();
    void SetUserScale(std::uint16_t value);
    std::uint16_t GetFactoryScale();
    void SetFactoryScale(std::uint16_t value);
    std::pair<std::uint16_t, std::uint16_t> GetRegistData(std::uint16_t selector);
    void SetRegistData(std::uint16_t selector, std::uint16_t first, std::uint16_t second);
    std::uint16_t GetFeedSensorReference();
    void SetFeedSensorReference(std::uint16_t value);
    std::uint16_t GetFeedSensorValue();
    void ReadConfigItem(std::uint32_t item, CMsgBuffer& buffer);
    void WriteConfigItem(std::uint32_t item, const CMsgBuffer& buffer);
    std::uint8_t GetDfdCurrentDac();
    void SetDfdCurrentDac(std::uint8_t value);
    void ReadDfdData(CMsgBuffer& buffer);
    void WriteDfdData(const CMsgBuffer& buffer);
    void WriteDfdValues(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    std::pair<std::uint16_t, std::uint16_t> GetDfdValues();
    std::uint16_t GetDfdValue3();
    std::uint16_t ReadDfdStatus();
    void ReadUssData(CMsgBuffer& buffer);
    void ReadSensorStatus(CMsgBuffer& buffer);
    std::uint8_t GetSensorStatusByte3();
    void ReadPaperStatus(CMsgBuffer& buffer);
    bool IsPaperEjecting();
    std::pair<bool, bool> ReadCheckInput();
    void SetCheckOutput(std::uint8_t value);
    void SetMonitorMode(bool on);
    void SendEventRecord(bool flag);
    void SendModeE9(std::uint16_t selector, const CMsgBuffer& buffer);
    void SendModeE9();
    void SendFunctionFA();
    void ClearCounters();

    // --- mechanism -------------------------------------------------------------------------
    void MainMotorRun(std::uint32_t speed, bool reverse, bool colour);
    void MainMotorStop();
    void PickMotorRun(std::uint32_t speed, bool reverse, bool colour);
    void PickMotorStop();
    void FlatbedMotorRun(bool colour, bool reverse);
    void FlatbedMotorStop();
    void JogMotorRun(std::uint16_t speed, std::uint16_t second = 0, bool flag = false);
    void JogMotorStop();
    // Changes the masked bits of the process-wide output byte and sends the byte. The byte
    // is remembered only when the command succeeded; the lock is released on every path.
    void SetOutputBit(std::uint8_t mask, bool on);
    void ClutchOn() { SetOutputBit(0x01, true); }
    void ClutchOff() { SetOutputBit(0x01, false); }
    void ShutterOn() { SetOutputBit(0x02, true); }
    void ShutterOff() { SetOutputBit(0x02, false); }
    void FlapperOn() { SetOutputBit(0x04, true); }
    void FlapperOff() { SetOutputBit(0x04, false); }
    // The output byte as last sent successfully (process-wide).
    static std::uint8_t GetOutputShadow();
    // The four flags after the six colours are not transmitted; they are kept in the
    // signature for the callers that pass them.
    void SetLedLighting(bool frontRed, bool frontGreen, bool frontBlue, bool backRed, bool backGreen, bool backBlue,
                        bool f4 = false, bool f5 = false, bool f6 = false, bool b4 = false, bool b5 = false,
                        bool b6 = false, bool mode = false);

    // --- memory, firmware modes and flash -------------------------------------------------
    void ReadMemory(std::uint32_t address, CMsgBuffer& buffer);
    void WriteMemory(std::uint32_t address, const CMsgBuffer& buffer);
    std::uint8_t ReadMemoryByte(std::uint32_t address);
    std::uint16_t ReadMemoryWord(std::uint32_t address);
    std::uint32_t ReadMemoryLong(std::uint32_t address);
    void WriteMemoryByte(std::uint32_t address, std::uint8_t value);
    void WriteMemoryWord(std::uint32_t address, std::uint16_t value);
    void WriteMemoryLong(std::uint32_t address, std::uint32_t value);
    void VendorRead(std::uint8_t function, std::uint32_t parameter, std::uint8_t* buffer, std::uint32_t length);
    void VendorWrite(std::uint8_t function, std::uint32_t parameter, const std::uint8_t* buffer,
                     std::uint32_t length);
    void EnterBootMode();
    void EnterAdjustWriteMode();
    void ResetScanner();

    void CreateFlashMap();
    CFlashMap* GetFlashMap() const { return m_flashMap.Get(); }
    void EraseFlashBlock(std::uint32_t address);
    void EraseFlashBlock(const CAddressData& record);
    void WriteFlashData(std::uint32_t address, const CMsgBuffer& buffer);
    void WriteFlash(const CAddressData& record);
    void ReadFlash(CAddressData& record);
    void EraseAndWriteFlash(const CAddressData& record);

    // --- device restart sequences (the test dialog) ---------------------------------------
    // Each step's command error is shown through the prompt and ends the sequence; the
    // result tells whether the sequence ran to its end.
    bool RestartScanner(IScannerPrompt& prompt);
    bool RestartIntoBootProgram(IScannerPrompt& prompt);
    bool ReloadScanner(IScannerPrompt& prompt);

    // --- white-reference light adjustment and its coefficient file (src/adjust) ----------
    // The coefficient file goes into the flash from this address, at most this many bytes.
    static constexpr std::uint32_t kAdjustDataAddress = 0x10080000;
    static constexpr std::size_t kAdjustDataMaxSize = 524288;
    // Milliseconds the boot program needs after its start, and the flash after a write.
    static constexpr int kBootModeSettle = 2000;
    static constexpr int kFlashReadSettle = 500;
    // The lamp values a measurement used (led[1] of both sides, gain[0], offset[0]), so a
    // later measurement can repeat it under the same light.
    struct LampSnapshot {
        std::uint16_t led[2][7];
        std::uint8_t gain[9];
        std::uint8_t offset[9];
    };
    static_assert(sizeof(LampSnapshot) == 46);
    LampSnapshot SaveLampSettings() const;
    void RestoreLampSettings(const LampSnapshot& snapshot);
    // Writes the file's bytes (at most kAdjustDataMaxSize) into the flash from
    // kAdjustDataAddress, block by block (erase, write, read back, compare), first switching
    // to the boot program unless it runs. Leaves the scanner in its boot program. Failures
    // are thrown as CCmdError; one half-way names the areas written in its extra text.
    void WriteAdjustDataToScanner(const std::string& path);
    // The white-reference light adjustment: mode 0 on a fed white sheet, 1 on the white
    // plate (the operator is prompted). Measures, writes "Dokotai.dat" and "DokotaiRaw.dat"
    // into the temporary folder and "Dokotai.dat" into the flash. Returns 0; a failure is
    // thrown as CCmdError and then nothing reaches the scanner.
    int DokotaiAdjustment(int mode);
    // Fill the target (first) and reference (second) lists with an entry per resolution and
    // colour mode; return the number of entries added to both (12).
    int MeasureWithPaper(class CLCAInfoHeaderList& targets, class CLCAInfoHeaderList& references);
    int MeasureWithPlate(class CLCAInfoHeaderList& targets, class CLCAInfoHeaderList& references);
    // One line-average measurement of the fed sheet ("AdjustScanLine" lines, scan mode 509).
    void MeasurePaperWhite(CSumBuf& profile);

protected:
    // Ends a running batch; the most derived destructor calls it while its overrides exist.
    void JoinPipelineThreads();

private:
    // The pipeline's threads and their steps (src/pipeline).
    void ReaderProc();
    void ConverterProc(CSetting settings);
    bool PrepareScan();
    bool FinishPage();

    CCommandObject& Selected();
    // The transport UseStillImage selects, null when none is set; its candidate names
    // are this scanner's.
    CCommandObject* SelectedOrNull();
    template <class Send>
    int Routed(Send&& send);
    // Sends a page with a write block whose data length it must fill exactly.
    void WritePage(CommandBlock block, const CMsgBuffer& page);
    // Writes from `out`, or reads into `in` when `out` is null, in pieces of 1024 bytes.
    void FlashTransfer(const std::uint8_t* out, std::uint8_t* in, std::uint32_t address, std::size_t length,
                       bool progress);

    CScsi m_ownScsi;
    CSTIIF m_ownStillImage;
    CCommandObject* m_stillImage = &m_ownStillImage;
    CCommandObject* m_scsi = &m_ownScsi;
    IStatusSink* m_statusSink = nullptr;

    std::string m_deviceName;
    std::vector<std::string> m_candidateNames;
    CFlashMapPtr m_flashMap;
    std::atomic<std::int32_t> m_endOfData{0};
    std::int32_t m_sensorLayout = 0;
    CScannerParameters m_parameters;
    std::string m_inquiryText;
    std::string m_firmwareRevision;
    std::int32_t m_bootMode = 0;
    std::int32_t m_mainFirmware = 0;
    std::atomic<int> m_logFlag{0};
    std::string m_modelName;
    // The scan pipeline: the queues live as long as the scanner; the threads one batch. The
    // threads come last so that they have ended before anything they use goes.
    CMessageQueue m_controlQueue;
    CMessageQueue m_rawQueue;
    CMessageQueue m_imageQueue;
    CMessageQueue m_statusQueue;
    std::atomic<bool> m_pipelineRunning{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_readerDone{true};
    std::atomic<bool> m_converterDone{true};
    // Blocks kept for reuse from page to page: READ buffers the converter is done with, and
    // image strips the page assembly is done with.
    static constexpr std::size_t kKeptBlocks = 8;
    CRecycler<CMsgBuffer> m_readBuffers{kKeptBlocks};
    CRecycler<CMessageImage> m_strips{kKeptBlocks};
    std::array<CSumBuf, kProfileCount> m_profiles;
    SensorResults m_sensorResults;
    std::thread m_converterThread;
    std::thread m_readerThread;
};
