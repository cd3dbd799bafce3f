// Registration and double-feed-detection adjustment, and the feed sensor adjustment.
#include "Scanner/Scanner.h"

#include "adjust/AdjustNotice.h"
#include "adjust/EdgeSearch.h"
#include "app/base/Log.h"
#include "cdb/DeviceData.h"
#include "link/CmdError.h"
#include "pipeline/core/BmpWriter.h"
#include "pipeline/core/Image.h"
#include "platform/Profile.h"

#include <cstdint>
#include <string>

namespace {

// The edges of the registration sheet: it is darker than the path where it begins and
// brighter where it ends.
constexpr int kTopType = kEdgeDarkerInside, kBottomType = kEdgeBrighterInside;
constexpr int kThreshold = 20, kStart = 2, kSpan = 2;

const char* const kOverOn =
    "Regist adjustment failed!\nOver limitation regist on value.\nIf you already set [DebugRegistAdjust] registory "
    "key in [Scanner] entry, please check DebugAdjust.bmp in temp folder.";
const char* const kOverOff =
    "Regist adjustment failed!\nOver limitation  regist off value.\n If you already set [DebugRegistAdjust] "
    "registory key in [Scanner] entry, please check DebugAdjust.bmp in temp folder.";

void SaveDebugImage(const CImage& image, const char* name)
{
    // An empty path means there is nowhere to write, and the dump is skipped silently. A failed
    // write is only logged, so that a debug aid cannot end the adjustment.
    const std::filesystem::path file = AdjustDebugFile(name);
    if (file.empty())
        return;
    if (const std::string error = WriteBmp(image, file); !error.empty())
        LogPrintf("Debug image not written: %s\n", error.c_str());
}

void SaveDebugColumn(const CByteColumn& column, const char* name)
{
    const std::filesystem::path file = AdjustDebugFile(name);
    if (!file.empty())
        SaveColumnText(column, file);
}

} // namespace

// Scans one sheet and derives from it the registration values, the double-feed values, or both.
// Before the scan the registration is opened to its limits and the DFD record gets its base
// values. Afterwards the edges found in two columns give On and Off, and the DFD status read after
// the page gives the new target. A CCmdError raised once the old registration values are held is
// passed on to the caller after those values have been written back.
void CScanner::RegistDFDAdjustment(bool regist, bool dfd)
{
    const char* title = regist && dfd ? "Regist Adjustment and DFD Adjustment"
                        : regist      ? "Regist Adjustment"
                                      : "DFD Adjustment";
    LogPrintf("%s\r\n", title);
    PostStatus(title);

    xResolution = 300;
    yResolution = 300;
    length = FullLength();
    scanSource = 0x10;
    ClearScanModeFlag();
    duplex = 0;
    bytesPerLine = BytesPerLine(width);
    windowOption = 0;
    DefineAddScanMode(true);
    TestUnitReady();
    ObjectPosition(1);
    WriteAdjustData();
    AdjustLampAnapro();

    const CScannerParameters& p = m_parameters;
    // At 300 dpi this is half the parameter: 200 gives 100.
    const std::int32_t maxRegist = yResolution * p.resistMax.Get() / 600;
    std::pair<std::uint16_t, std::uint16_t> remembered{};
    // Read before the first write below, because the handler at the end needs the old pair to undo
    // it.
    if (regist)
        remembered = GetRegistData(0);
    try {
        // The second value is stored negated, in two's complement: a limit of 100 is written as
        // 100 and FF9Ch. This is the same argument order and sign as in the final SetRegistData
        // call, so it stands for Off and On both at the limit.
        if (regist)
            SetRegistData(0, static_cast<std::uint16_t>(maxRegist), static_cast<std::uint16_t>(-maxRegist));

        const std::int32_t target = p.dfdTarget.Get();
        const std::int32_t paper = p.dfdPaper.Get();
        const std::int32_t receiveLight = p.dfdReceiveLight.Get();
        CMsgBuffer dfdData;
        std::int32_t revision = 0;
        if (dfd) {
            // The target is scaled by the receive-light factor; without one it has no value.
            if (receiveLight == 0)
                throw CCmdError("DFD Default Receive Light is 0");
            // The buffer outlives this block: the record is written here with base values and
            // again after the scan, so fields not set explicitly keep what was read.
            ReadDfdData(dfdData);
            dfdData.SetSize(devdata::dfddata::kSize);
            layout::Set(dfdData, devdata::dfddata::kValue0, 0);
            layout::Set(dfdData, devdata::dfddata::kValue1, static_cast<std::uint32_t>(receiveLight * paper));
            layout::Set(dfdData, devdata::dfddata::kValue3, static_cast<std::uint32_t>(target));
            WriteDfdData(dfdData);
            const int average = GetSensorStatusByte3();
            // Half the gap between target and average, truncated toward zero: target 120 and
            // average 100 give 10. The value is held until the status has been read after the
            // page.
            revision = (target - average) / 2;
            LogPrintf("Double Feed Detection Adjustment -->\n    Average AD: %d\n    Target : %d\n    Revision : %d\n",
                      average, target, revision);
        }

        scanOptionFlag = 1;
        CImage page;
        ScanPage(page);

        const std::int32_t fullWidth = GetFullWidth();
        CByteColumn left, right;
        // Two columns, one sixth in from either side. Averaging their edges later evens out a
        // sheet that went through slightly askew.
        if (!ExtractColumn(page, left, fullWidth / 6) || !ExtractColumn(page, right, fullWidth * 5 / 6))
            throw CCmdError("Not enough memory.");

        // The dumps come before the edge searches, so the picture that the error texts refer to
        // exists even when a search fails.
        const bool debug = platform::AppProfile().GetInt(CScannerParameters::kSection, "DebugRegistAdjust", 0) != 0;
        if (debug) {
            SaveDebugImage(page, "DebugAdjust.bmp");
            SaveDebugColumn(left, "DebugAdjustL.txt");
            SaveDebugColumn(right, "DebugAdjustR.txt");
        }

        if (regist) {
            const std::int32_t topLeft = SearchTopEdge(left, kTopType, kThreshold, kStart, kSpan);
            const std::int32_t topRight = SearchTopEdge(right, kTopType, kThreshold, kStart, kSpan);
            const std::int32_t bottomLeft = SearchBtmEdge(left, kBottomType, kThreshold, kStart, kSpan);
            const std::int32_t bottomRight = SearchBtmEdge(right, kBottomType, kThreshold, kStart, kSpan);
            // A search that found nothing answers 0, which would pass as On or Off = MaxRegist and
            // store a value nobody measured: the edge lies beyond what the scan shows.
            if (topLeft == 0 || topRight == 0)
                throw CCmdError(kOverOn);
            if (bottomLeft == 0 || bottomRight == 0)
                throw CCmdError(kOverOff);
            const std::int32_t topLines = (topLeft + topRight) / 2;
            const std::int32_t bottomLines = (bottomLeft + bottomRight) / 2;
            // The line count is brought to 600 dpi units before it is subtracted. With maxRegist
            // 100 and 40 lines at 300 dpi, On = 100 - 80 = 20.
            const std::int32_t on = maxRegist - topLines * 600 / yResolution;
            const std::int32_t off = maxRegist - bottomLines * 600 / yResolution;
            // Shown before the limits are tested, so that a rejected measurement can still be
            // read.
            if (debug)
                ShowAdjustMeasurement(FormatText(
                    "On Regist Dor %d dot\n\t\t\t\t\t   Off Regsit dot: %2d dot\n\t\t\t\t\t   MaxRegist: %d dot\n"
                    "\t\t\t\t\t   Resolution: %d dpi\n\t\t\t\t\t   Set On Regist : %.d dot\n"
                    "\t\t\t\t\t   Set Off Regist : %d dot\n\t\t\t\t\t   Set On Regist : %.03f mm\n"
                    "\t\t\t\t\t   Set Off Regist : %.03f mm\n\t\t\t\t\t   [HKEY_Current_USER/Software/\n"
                    "\t\t\t\t\t   Norvane Electronics Inc./Kor-Vo-VarurezEziz/\n"
                    "\t\t\t\t\t   7010_7410_M845Tool/Scanner/DebugRegistAdjust]\n"
                    "\t\t\t\t\t   DebugAdjust.bmp and DebugAdjustC.txt is saved in temp folder.\n",
                    topLines, bottomLines, maxRegist, 600, on, off, on * 25.4 / 600, off * 25.4 / 600));
            // Nothing measured has been stored yet at this point. A value outside the limits
            // throws, and the handler puts the old pair back.
            if (on < -maxRegist || on > maxRegist)
                throw CCmdError(kOverOn);
            if (off < -maxRegist || off > maxRegist)
                throw CCmdError(kOverOff);
            PostStatus("Saving Regist Data...");
            // Off goes first and On second with its sign turned: On = 20 is stored as FFECh.
            SetRegistData(0, static_cast<std::uint16_t>(off), static_cast<std::uint16_t>(-on));
        }

        if (dfd) {
            const std::uint16_t level = ReadDfdStatus();
            // The level read after the scan is moved by the revision worked out before it. Level
            // 80 and revision 10 give 90; with target 120 and receive light 100 the stored target
            // is 120 x 90 / 100 = 108.
            const std::int32_t coefficient = level + revision;
            const std::uint32_t dfdTarget =
                static_cast<std::uint32_t>(target * coefficient) / static_cast<std::uint32_t>(receiveLight);
            layout::Set(dfdData, devdata::dfddata::kValue1, static_cast<std::uint32_t>(receiveLight * paper));
            layout::Set(dfdData, devdata::dfddata::kValue3, dfdTarget);
            PostStatus("Saving DFD Data...");
            WriteDfdData(dfdData);
            LogPrintf("Double Feed Detection Adjustment -->\n   Coefficient: %d\n  Target: %d\n", coefficient,
                      static_cast<int>(dfdTarget));
        }
    } catch (const CCmdError&) {
        // This also covers a DFD step that fails after the new registration values were saved:
        // they are replaced by the old pair, so a failed combined run does not keep its
        // registration part.
        if (regist) {
            try {
                SetRegistData(0, remembered.first, remembered.second);
            } catch (const CCmdError& restore) {
                // The failure to restore is logged and goes no further, so the rethrow below still
                // delivers the error that ended the adjustment.
                LogPrintf("Registration values not restored: %s\n", restore.what());
            }
        }
        throw;
    }
}

// Takes ten readings of status byte 2 and stores their mean as the sensor's reference. Nothing is
// stored unless all ten succeed. A CCmdError does not reach the caller: it is logged and shown to
// the user as a message.
void CScanner::FeedSensorAdjustment()
{
    LogPrintf("Reference AD Data ----->\n");
    try {
        int sum = 0;
        for (int sample = 1; sample <= 10; ++sample) {
            CMsgBuffer status;
            ReadSensorStatus(status);
            const int value = status.GetByte(2);
            LogPrintf("\t\t\t\t%d\t\t%d\n", sample, value);
            sum += value;
        }
        // Integer division drops the fraction: a sum of 1239 gives 123.
        const int reference = sum / 10;
        LogPrintf(" Set Initial Data----->\t%d\n", reference);
        SetFeedSensorReference(static_cast<std::uint16_t>(reference));
    } catch (const CCmdError& error) {
        LogPrintf("Feed sensor adjustment failed: %s\n", error.what());
        ShowAdjustMessage("Feed sensor adjust is error.\nMay be this scanner can not detect the paper on tray.\n"
                          "Please check the feed sensor.");
    }
}
