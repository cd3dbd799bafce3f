#pragma once

#include "platform/Clock.h"
#include "vscanner/OpticsModel.h"
#include "vscanner/PageGeometry.h"
#include "vscanner/ScanEngine.h"
#include "vscanner/ScannerConfig.h"
#include "vscanner/Sheet.h"
#include "vscanner/ScsiTarget.h"
#include "vscanner/SenseData.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vscanner {

struct DeviceParts;

// Who the device says it is on the bus: what a transport needs to list and match it.
struct DeviceIdentity {
    std::string friendlyName;  // still-image local name: "NORVANE QF-7410A USB"
    std::uint16_t usbVendorId = 0;
    std::uint16_t usbProductId = 0;
    std::string vendor;        // inquiry vendor, 8 characters
    std::string product;       // inquiry product, 16 characters
    std::string revision;      // inquiry revision as now answered (boot program: "B...")
};

// Whether the device is on the bus. The generation counts departures and arrivals: it
// changes by one at each, so a poller that saw generation g knows whether it missed any.
struct PresenceState {
    bool present = true;
    std::uint64_t generation = 0;
};

// A model of one scanner of the family, answering the tool's whole command set through
// Execute. Every control below is safe to call from any thread; commands are executed one
// at a time. All delays (reset, boot entry, shading) run on the clock given, or else on the
// process clock as it is at each use (platform::GetClock), so tests and the headless
// backend drive it with platform::VirtualClock.
class CVirtualScanner final : public IScsiTarget {
public:
    explicit CVirtualScanner(const ScannerConfig& config = {}, platform::IClock* clock = nullptr);
    ~CVirtualScanner() override;
    CVirtualScanner(const CVirtualScanner&) = delete;
    CVirtualScanner& operator=(const CVirtualScanner&) = delete;

    // While the device is absent the result has noDevice set (and "not ready" sense).
    CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                          std::size_t dataInLength) override;
    // Image data is rendered straight into the host's buffer; other data is copied there.
    CommandResult ExecuteInto(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                              std::span<std::uint8_t> dataIn) override;

    // --- identity and presence (for the transports) --------------------------------------
    DeviceIdentity Identity() const;
    FirmwareMode Mode() const;
    const ScannerConfig& Config() const { return m_config; }

    // Evaluates the clock first: a pending re-appearance that is due happens here.
    PresenceState GetPresence();
    bool IsPresent() { return GetPresence().present; }
    // When the device will next arrive, if an arrival is pending.
    std::optional<platform::IClock::TimePoint> NextArrival() const;
    // Blocks on the clock until the generation differs from knownGeneration or the
    // deadline passes; returns the state then. Wakes exactly at a pending arrival time.
    PresenceState WaitPresenceChange(std::uint64_t knownGeneration, platform::IClock::TimePoint deadline);

    // Listeners hear every departure and arrival, called without the device lock held, on
    // the thread that caused or first observed the change (Execute of C7h, GetPresence,
    // WaitPresenceChange, a scenario control). Returns an id for RemovePresenceListener.
    using PresenceListener = std::function<void(const PresenceState&)>;
    int AddPresenceListener(PresenceListener listener);
    void RemovePresenceListener(int id);

    // Unplug / plug the cable (factory cycles, demonstrations). Plugging in again brings
    // the device back at once, in main firmware when the flash holds a valid image.
    void Unplug();
    void Plug();

    // --- scenario controls ---------------------------------------------------------------
    bool PressKey(Key key);    // false when the model has no such key (no effect)
    void ReleaseKey(Key key);
    void SetCoverOpen(bool open);
    void SetFlapperUTurn(bool uTurn);      // QF-M845: false = flapper not in the U-turn path
    void SetEjectSignalLost(bool lost);    // READ A1h never reports the sheet ejected
    void SetSheetsOnTray(int count);
    int SheetsOnTray() const;
    void JamNextFeed();                    // the next sheet picked jams in the path
    void ClearJam();                       // takes the jammed sheet out
    void SetUssLevel(UssLevel level);
    void SetDoubleFeed(bool detected);     // ultrasonic block reports a double feed
    void SetFeedSensorValue(std::uint16_t value);  // FFh 4Fh; a healthy unit reads >= 1900
    void SetSensorStatusByte(int index, std::uint8_t value);  // pins one FFh 55h channel
    // One FFh 55h channel reads these values in turn, one a block, then its own again.
    void SetSensorStatusSequence(int index, const std::vector<std::uint8_t>& values);
    void PushEventRecord(const std::array<std::uint8_t, 8>& record);
    void SetEepromWord(int wordAddress, std::uint16_t value);
    std::uint16_t EepromWord(int wordAddress) const;
    void SetScanModeDeviceFlag(bool set);  // bit 40h of byte 10 of page 32h as D5h reads it

    // --- image side: the unit's truth and what lies under the sensor ----------------------
    // Each takes effect at the next SCAN; a scan already running keeps what it started with.
    OpticsTruth GetOpticsTruth() const;
    void SetOpticsTruth(const OpticsTruth& truth);
    void SetNoise(bool on);                 // off: levels are exactly the formula's
    UnitErrors GetUnitErrors() const;
    void SetUnitErrors(const UnitErrors& errors);
    void SetWhitePlate(bool in);            // the white plate in the transport path
    bool WhitePlateIn() const;
    void AddSheet(const Sheet& sheet);      // onto the tray, behind the sheets already there
    // A demonstration tray never runs empty and hands out the sheet each scan needs.
    void SetEndlessTray(bool endless);
    // A sheet pushed by hand against the registration sensor (its status bit reads set).
    void SetSheetAtRegistrationSensor(bool held);
    // The double-feed receiver's sensitivity (1 = the factory's): the truth the double-feed
    // adjustment finds.
    void SetDoubleFeedSensitivity(double k);

    // --- faults ---------------------------------------------------------------------------
    // The n-th command from now (1 = the next; REQUEST SENSE is not counted) fails.
    void FailCommandNumber(int n, const SenseCode& sense);
    // Every command with this opcode fails, `times` times (-1 = until cleared). sub narrows
    // it: the function of FFh, the data type of READ/SEND, the vital product data page of
    // INQUIRY (standard inquiry data has none), the position type of 31h; -1 = all.
    void FailOpcode(std::uint8_t opcode, int sub, const SenseCode& sense, int times = -1);
    // The unit's next use fails with 4/80h/04h; the diagnostic command then names it.
    void SetHardwareFault(HardwareUnit unit, bool faulty);
    // Any command of this opcode/sub fails with 4/80h/04h and the given diagnostic code.
    void FailWithDiagnostic(std::uint8_t opcode, int sub, std::uint32_t code, int times = -1);
    static constexpr std::uint32_t kAnyFlashBlock = 0xFFFFFFFF;
    void SetEraseFails(std::uint32_t blockAddress, bool fails);   // kAnyFlashBlock = every block
    void SetWriteFails(std::uint32_t blockAddress, bool fails);
    void SetWriteCorrupts(std::uint32_t blockAddress, bool corrupts);  // stores wrong bytes, answers GOOD
    void SetReadDiffers(std::uint32_t blockAddress, bool differs);    // reads back altered bytes
    void SetNoReturnAfterReset(bool noReturn);
    void SetEndlessEventRecords(bool endless);
    // Faults of the image data (see ImageFaults); image faults of the sensor itself (dead,
    // hot pixels, a dark side, a stuck level, cross-talk) are part of the optics truth.
    ImageFaults GetImageFaults() const;
    void SetImageFaults(const ImageFaults& faults);
    void SetBootBlockProtected(bool on);   // the board's switch; on by default
    bool BootBlockProtected() const;
    // Ends every injected fault: command, flash, motor, image and sensor faults.
    void ClearFaults();

    // --- saved state (non-volatile memory between runs; see StateFile.h) ------------------
    // Load right after construction: the scanner then starts from that memory, in its boot
    // program when the flash holds no valid image. Both return false (with a reason) on
    // failure and then change nothing.
    bool SaveState(const std::string& path, std::string* error = nullptr) const;
    bool LoadState(const std::string& path, std::string* error = nullptr);

    // --- inspection (for tests and demonstrations) ---------------------------------------
    std::vector<std::uint8_t> FlashBytes(std::uint32_t address, std::size_t length) const;
    std::vector<std::uint8_t> ServicePage(int qualifier) const;
    std::vector<std::uint8_t> AdjustPage() const;  // the adjustment-data page (E0h/E1h) as held
    std::uint8_t LedBits() const;          // FFh 53h byte 0 as last set
    bool PowerLedBlinking() const;
    std::uint32_t PaperStatusWord() const; // as FFh 52h reports it now
    // A motor as its last command left it (a refused run command leaves it as it was).
    struct MotorState {
        bool running = false;
        std::uint16_t speed = 0;
        bool reverse = false;
        bool colour = false;
    };
    MotorState GetMotorState(HardwareUnit motor) const; // UltrasonicSensor: never running
    std::string SheetInPath() const;       // the name of the sheet in the path; empty: none

private:
    // One command; `lent` is the host's data-in buffer when it lends one.
    CommandResult Run(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                      std::size_t dataInLength, std::span<std::uint8_t> lent);
    platform::IClock& Clock() const;
    void NotifyPresence(std::vector<PresenceState> changes);
    std::vector<PresenceState> UpdatePresenceLocked();

    ScannerConfig m_config;
    platform::IClock* m_clock;  // null: the process clock
    mutable std::mutex m_mutex;
    std::condition_variable m_presenceCv;
    std::unique_ptr<DeviceParts> m_parts;
    std::map<int, PresenceListener> m_listeners;
    int m_nextListenerId = 1;
};

} // namespace vscanner
