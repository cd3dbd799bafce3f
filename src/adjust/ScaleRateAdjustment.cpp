// Scale-rate adjustment: the scanned length of a test sheet made to match its real length.
#include "Scanner/Scanner.h"

#include "adjust/AdjustNotice.h"
#include "adjust/EdgeSearch.h"
#include "adjust/ScaleRate.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "pipeline/core/BmpWriter.h"
#include "pipeline/core/Image.h"
#include "platform/Profile.h"

namespace {

// The value for a ratio of 1.0.
constexpr std::uint16_t kNeutralScale = 0x8000;

// Bit 04h of byte 2 of the paper status: the flapper is not in the U-turn path.
constexpr std::size_t kFlapperByte = 2;
constexpr std::uint8_t kFlapperNotUTurn = 0x04;

struct ColumnEdges {
    // Top is counted from the start of the column and bottom from its end; length is what lies
    // between.
    std::int32_t top = 0, bottom = 0, length = 0;
};

// Finds the sheet in one column and returns its length in lines. A column of 3500 lines with top
// 120 and bottom 103 gives 3277. The settings must already have passed the checks of
// ReadScaleAdjustSettings, since they are used here as they come.
ColumnEdges Measure(const CByteColumn& column, const ScaleAdjustSettings& s, bool secondBottomSearch)
{
    ColumnEdges e;
    e.top = SearchTopEdge(column, s.type, s.slice, s.start, s.span);
    // This result also serves as the extra skip for the second search, which continues inward from
    // the edge just found. Both results count from the end of the column, so the second simply
    // replaces the first.
    e.bottom = SearchBtmEdge(column, s.type, s.slice, s.start, s.span);
    // Below the sheet of these models lies one more band; the sheet's edge is above it.
    if (secondBottomSearch)
        e.bottom = SearchBtmEdge(column, s.type, s.slice, s.start + e.bottom, s.span);
    e.length = static_cast<std::int32_t>(column.size()) - e.bottom - e.top;
    return e;
}

// Writes both sides as bitmaps and both columns as text. A picture without a path or with a write
// error is passed over, and the remaining dumps are still tried.
void SaveDebugFiles(const CImage& front, const CImage& back, const CByteColumn& right, const CByteColumn& left)
{
    const std::pair<const CImage*, const char*> images[] = {{&front, "DebugScaleAdjustFront.bmp"},
                                                            {&back, "DebugScaleAdjustBack.bmp"}};
    for (const auto& [image, name] : images) {
        const std::filesystem::path file = AdjustDebugFile(name);
        if (file.empty())
            continue;
        if (const std::string error = WriteBmp(*image, file); !error.empty())
            LogPrintf("Debug image not written: %s\n", error.c_str());
    }
    const std::pair<const CByteColumn*, const char*> columns[] = {{&right, "DebugScaleAdjustRight.txt"},
                                                                  {&left, "DebugScaleAdjustLeft.txt"}};
    for (const auto& [column, name] : columns)
        if (const std::filesystem::path file = AdjustDebugFile(name); !file.empty())
            SaveColumnText(*column, file);
}

} // namespace

// Scans a test sheet at neutral scale, measures its length in two columns of the front side and
// stores target / measured as the new factory scale. The old factory scale is put back when a
// CCmdError ends the measurement or when the ratio is out of bounds. In the first case the error
// goes on to the caller, in the second the user gets a message.
void CScanner::ScaleRateAdjustment()
{
    LogPrintf("Scale Rate Adjustment\r\n");
    PostStatus("Scale Rate Adjustment");

    if (IsModelGroup3()) {
        CMsgBuffer status;
        ReadPaperStatus(status);
        // The size is tested first, so that a short reply is not read past its end; such a reply
        // lets the adjustment go on. The return comes before any scale value has been changed.
        if (status.GetSize() > kFlapperByte && (status.GetByte(kFlapperByte) & kFlapperNotUTurn) != 0) {
            ShowAdjustMessage("Please set U turn pass, when you adjust scale rate.");
            return;
        }
    }
    // Settings that would make a search read outside its column end the adjustment before
    // the scanner's scale values are touched.
    const ScaleAdjustSettings settings = ReadScaleAdjustSettings(ScaleAdjustSettingsFile());

    // Must be read before the neutral value is written. A value of 0 is treated as nothing to put
    // back.
    const std::uint16_t remembered = GetFactoryScale();
    // Catches its own command error, so that when it runs inside the handler below the first error
    // is still the one rethrown.
    const auto restore = [&] {
        if (remembered == 0)
            return;
        try {
            SetFactoryScale(remembered);
        } catch (const CCmdError& error) {
            LogPrintf("Factory scale not restored: %s\n", error.what());
        }
    };
    try {
        // With both scales at 1.0 the measured length carries no earlier correction, so the ratio
        // can be stored as it is instead of being multiplied with the old scale.
        SetFactoryScale(kNeutralScale);
        SetUserScale(kNeutralScale);

        xResolution = 300;
        yResolution = 300;
        scanSource = 0x10;
        ClearScanModeFlag();
        duplex = 1;
        bytesPerLine = BytesPerLine(width);
        windowOption = 0;
        scanOptionFlag = 1;
        // These models' page starts 10 mm before the sheet.
        const std::int32_t topOffset = IsModelGroup2() ? -100 * xResolution / 254 : 0;

        DefineAddScanMode(true);
        TestUnitReady();
        ObjectPosition(1);
        AdjustLampAnapro();
        // Set again after the preparing calls because it decides the fullLength argument of
        // ScanPaper below.
        scanOptionFlag = 1;

        CImage front, back;
        // 215.4 mm at the horizontal resolution.
        const std::int32_t wanted = xResolution * 2154 / 254;
        // When fullLength is true, ScanPaper ignores the window length given here and uses -1.
        ScanPaper(front, back, 0, topOffset, wanted, FullLength(), xResolution,
                  yResolution, scanOptionFlag != 0, duplex != 0);

        const std::int32_t fullWidth = GetFullWidth();
        CByteColumn right, left;
        // Both columns come from the front image; the back one is used only for the debug files.
        if (!ExtractColumn(front, right, 5 * fullWidth / 6) || !ExtractColumn(front, left, fullWidth / 6))
            throw CCmdError("Not enough memory.");

        const bool secondSearch = IsModelGroup2();
        const ColumnEdges r = Measure(right, settings, secondSearch);
        const ColumnEdges l = Measure(left, settings, secondSearch);
        const std::int32_t lines = UsedLength(r.length, l.length);
        // 3277 lines at 300 dpi are 277.45 mm; with a target of 277.5 mm the ratio is 1.00017,
        // stored as 32773. A negative length turns into a huge one through the unsigned cast, and
        // a length of 0 makes the ratio infinite, so FactoryScaleFor refuses both.
        const double measured = static_cast<std::uint32_t>(lines) * 25.4 / yResolution;
        const double ratio = settings.targetMm / measured;

        // Runs before the ratio is judged, so the figures of a refused measurement can be seen as
        // well.
        if (platform::AppProfile().GetInt(CScannerParameters::kSection, "DebugScaleAdjust", 0) != 0) {
            SaveDebugFiles(front, back, right, left);
            ShowAdjustMeasurement(FormatText(
                "Scale Rate Adjustment Log.\n\t\t\t\t\t   Scale Rate: %.02f percent\n\t\t\t\t\t   Resolution: %d dpi\n"
                "\t\t\t\t\t   Current Length: %.02f mm\n\t\t\t\t\t   Target Length: %.02f mm\n"
                "\t\t\t\t\t   Right Edge Top: %d\n\t\t\t\t\t   Right Edge Btm: %d\n\t\t\t\t\t   Right Size: %d\n"
                "\t\t\t\t\t   Right Line: %d\n\t\t\t\t\t   Left Edge Top: %d\n\t\t\t\t\t   Left Edge Btm: %d\n"
                "\t\t\t\t\t   Left Edge Size: %d\n\t\t\t\t\t   Left Edge Line: %d\n"
                "\t\t\t\t\t   Front side and a center line of image is used for Adjustment.\n"
                "\t\t\t\t\t   When you need more detailes make registory key enable\n"
                "\t\t\t\t\t   [HKEY_Current_USER/Software/\n\t\t\t\t\t   Norvane Electronics Inc./Kor-Vo-VarurezEziz/\n"
                "\t\t\t\t\t   7010_7410_M845Tool/Scanner/DebugScaleAdjust]\n"
                "\t\t\t\t\t   DebugAdjust.bmp and DebugAdjustC.txt is saved in temp folder.\n",
                100 - ratio * 100, static_cast<int>(yResolution), measured, settings.targetMm, r.top, r.bottom,
                static_cast<int>(right.size()), r.length, l.top, l.bottom, static_cast<int>(left.size()), l.length));
        }

        if (const std::optional<std::uint16_t> value = FactoryScaleFor(ratio)) {
            PostStatus("Saving Scale Rate Data...");
            SetFactoryScale(*value);
            // Leaves without calling restore, since the new value has to stay in the scanner.
            return;
        }
        LogPrintf("Scale rate %f rejected (%d lines)\n", ratio, lines);
    } catch (const CCmdError&) {
        restore();
        throw;
    }
    // A result out of bounds keeps the factory's earlier value rather than the neutral one.
    restore();
    ShowAdjustMessage("Scale Rate Adjustment Error");
}
