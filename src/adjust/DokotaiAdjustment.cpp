// The white-reference light adjustment: per-pixel coefficients target / reference for both
// sides, three colour modes and two resolutions, written as a coefficient file and into the
// scanner's flash.
#include "Scanner/Scanner.h"

#include "adjust/AdjustDataFile.h"
#include "adjust/GaussianSmooth.h"
#include "adjust/LCAInfoHeaderList.h"
#include "adjust/ProfileParts.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "platform/Profile.h"
#include "platform/TempFolder.h"
#include "ui/MessageBox.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The colour modes the coefficients are made for, in file order.
struct ColourMode {
    const char* name;
    std::uint16_t channels;
    std::uint8_t dropout;  // filter[0], filter[1]
    std::uint8_t emphasis; // filter[2], filter[3]
};
// Both lists are filled in this order within a resolution, which fixes the entry index as
// resolution index * 3 + mode index: Color at 600 dpi is entry 4.
constexpr std::array<ColourMode, 3> kModes = {{{"Gray", 1, 0, 0}, {"Color", 3, 0, 0}, {"RedEmpha", 1, 0, 1}}};
constexpr std::array<std::uint16_t, 2> kResolutions = {300, 600};

constexpr std::int32_t kScanModeLit = 254;
constexpr std::int32_t kScanModeDark = 255;
// The code of the CCmdError for an entry that cannot be stored.
constexpr std::uint32_t kEntryNotStored = 8;
constexpr int kFeedAttempts = 3;
constexpr std::uint8_t kFeedSheet = 5, kReleaseSheet = 4;

// The measurement settings of one colour mode at one resolution.
void SelectMode(CScanner& s, const ColourMode& m, std::uint16_t resolution)
{
    s.xResolution = s.yResolution = resolution;
    s.channels = m.channels;
    s.bitsPerSample = 8;
    s.filter[0] = s.filter[1] = m.dropout;
    s.filter[2] = s.filter[3] = m.emphasis;
}

// The header of an entry as far as it is known when measuring.
adjustfile::RecordHeader MeasuredHeader(const CScanner& s, std::uint16_t resolution, const ColourMode& m,
                                        bool modeBytes)
{
    // side, scale, widthBytes, dataBytes and smoothed keep their defaults here; DokotaiAdjustment
    // fills them when it writes the records. Without modeBytes the two mode bytes are 0 whatever
    // the mode.
    adjustfile::RecordHeader h;
    h.channels = m.channels;
    // Read from the scanner's present settings, so its resolution must already be the one passed
    // in.
    h.width = static_cast<std::uint32_t>(s.GetFullWidth());
    h.resolution = resolution;
    h.dropout = modeBytes ? m.dropout : 0;
    h.emphasis = modeBytes ? m.emphasis : 0;
    return h;
}

// The profile's parts per plane and side (a line-average profile holds, plane by plane, the
// front side and then the back side).
struct Sides {
    std::vector<CSumBuf> front, back; // one per plane
};

Sides SplitSides(const CSumBuf& profile, int channels)
{
    const adjust::PlaneSides parts = adjust::SplitPlaneSides(profile, static_cast<std::size_t>(channels));
    Sides s;
    for (std::size_t p = 0; p < parts.planes; ++p) {
        s.front.push_back(parts.part[p][0]);
        s.back.push_back(parts.part[p][1]);
    }
    return s;
}

// The planes one after the other.
CSumBuf JoinPlanes(const std::vector<CSumBuf>& planes)
{
    // Needs at least one plane. Each join goes into a fresh buffer, so out is not read and written
    // at once.
    CSumBuf out = planes.front();
    for (std::size_t i = 1; i < planes.size(); ++i) {
        CSumBuf joined;
        joined.Join(out, planes[i]);
        out = std::move(joined);
    }
    return out;
}

// Each plane's front part followed by its back part, plane by plane.
CSumBuf JoinEntry(const Sides& s)
{
    // Gives front 1, back 1, front 2, back 2 and so on, the layout of a measured profile, so
    // SplitSides can take an entry apart again.
    std::vector<CSumBuf> parts;
    for (std::size_t p = 0; p < s.front.size(); ++p) {
        CSumBuf both;
        both.Join(s.front[p], s.back[p]);
        parts.push_back(std::move(both));
    }
    return JoinPlanes(parts);
}

void AddEntry(CLCAInfoHeaderList& list, const adjustfile::RecordHeader& header, const CSumBuf& profile,
              const CScanner::LampSnapshot& snapshot)
{
    if (list.Add(header, profile, snapshot) == 0)
        throw CCmdError(kEntryNotStored);
}

// The folder "Dokotai.dat" and the measurement files go to.
std::filesystem::path TempFolder()
{
    std::filesystem::path dir = platform::PrivateTempFolder();
    if (dir.empty()) {
        CCmdError e("Software error");
        e.SetExtraText("no private temporary folder");
        throw e;
    }
    return dir;
}

// Runs a measurement sequence; a command error first empties the pipeline's queues.
template <class Work>
void EmptyingQueuesOnError(CScanner& s, Work&& work)
{
    try {
        work();
    } catch (const CCmdError&) {
        s.StopPipeline();
        throw;
    }
}

} // namespace

// Measures the sheet with the filter bytes cleared, so the dropout and emphasis set by SelectMode
// do not act on this scan. The length and the filter are set after SetMeasurementSettings, so that
// they hold whatever it has chosen.
void CScanner::MeasurePaperWhite(CSumBuf& profile)
{
    SetMeasurementSettings(scanMode);
    const int def = IsModelGroup1() ? 64 : 256;
    length = platform::AppProfile().GetInt("Scanner", "AdjustScanLine", def);
    for (int i = 0; i < 5; ++i)
        filter[i] = 0;
    ScanLineAverage(profile, true, kLineAveragePaperWhite);
    filterCode = 0;
    windowOption = 0;
}

// Measures the targets of all modes on the fed sheet, releases it and then measures the
// references, so one sheet serves all modes. The lists are filled after both series and in the
// same order, as DokotaiAdjustment divides entries of equal index.
int CScanner::MeasureWithPaper(CLCAInfoHeaderList& targets, CLCAInfoHeaderList& references)
{
    duplex = 1;
    int attempt = 1;
    while (!TryObjectPosition(kFeedSheet)) {
        // Fails after the third unsuccessful try: attempt goes 2, 3, 4, and 4 exceeds
        // kFeedAttempts.
        if (++attempt > kFeedAttempts)
            throw CCmdError("No paper");
    }

    std::array<LampSnapshot, kModes.size()> snapshot{};
    std::array<CSumBuf, kModes.size()> black, target, reference;
    EmptyingQueuesOnError(*this, [&] {
        // With the default lengths of MeasurePaperWhite, four scans of 64 come to the same 256 as
        // the single scan of other models.
        const int whiteMeasurements = IsModelGroup1() ? 4 : 1;
        for (std::size_t d = 0; d < kModes.size(); ++d) {
            SelectMode(*this, kModes[d], 300);
            AdjustLampAnapro(); // its result does not decide: the measurement shows the light
            snapshot[d] = SaveLampSettings();
            scanMode = kScanModeDark;
            for (int k = 0; k < 4; ++k)
                MeasureForLamp(black[d]);
            scanMode = kScanModeLit;
            for (int k = 0; k < whiteMeasurements; ++k) {
                CSumBuf white;
                MeasurePaperWhite(white);
                target[d].Accumulate(white);
            }
            target[d].Normalize();
            SubtractFloor(target[d], black[d], 0);
        }

        if (!TryObjectPosition(kReleaseSheet))
            LogPrintf("DokotaiAdjustment: the sheet was not released; the references are measured as they are\n");

        for (std::size_t d = 0; d < kModes.size(); ++d) {
            SelectMode(*this, kModes[d], 300);
            // The lamp must be as it was for the target; otherwise the quotient would also hold
            // the change in light.
            RestoreLampSettings(snapshot[d]);
            scanMode = kScanModeLit;
            for (int k = 0; k < 10; ++k) {
                CSumBuf lit;
                MeasureForLamp(lit);
                reference[d].Accumulate(lit);
            }
            reference[d].Normalize();
            // The floor is the black profile taken before the sheet was released, the same one as
            // for the target.
            SubtractFloor(reference[d], black[d], 0);
        }

        // Measured at 300 dpi; the 600 dpi entries are the same profiles resampled.
        for (std::uint16_t r : kResolutions) {
            for (std::size_t d = 0; d < kModes.size(); ++d) {
                xResolution = yResolution = r;
                const adjustfile::RecordHeader header = MeasuredHeader(*this, r, kModes[d], true);
                // Planes and sides are resized separately: resizing the profile as a whole would
                // mix values across their borders.
                auto resampled = [&](const CSumBuf& measured) {
                    Sides s = SplitSides(measured, kModes[d].channels);
                    for (std::size_t p = 0; p < s.front.size(); ++p) {
                        s.front[p].Resize(header.width, CSumBuf::ResizeMode::Average);
                        s.back[p].Resize(header.width, CSumBuf::ResizeMode::Average);
                    }
                    return JoinEntry(s);
                };
                AddEntry(targets, header, resampled(target[d]), snapshot[d]);
                AddEntry(references, header, resampled(reference[d]), snapshot[d]);
            }
        }
    });
    // Two resolutions, three modes and two lists: 2 * 3 * 2 entries.
    return 12;
}

// Scans the modes at both resolutions instead of resampling, first with the white plate for the
// targets and then with the path empty for the references. Returns the number of entries added to
// both lists together.
int CScanner::MeasureWithPlate(CLCAInfoHeaderList& targets, CLCAInfoHeaderList& references)
{
    duplex = 1;
    const std::filesystem::path temp = TempFolder();
    struct Phase {
        const char* prompt;
        const char* label;
        CLCAInfoHeaderList& list;
    };
    // The prompts ask the operator to insert the white plate and then to clear the transport path.
    const Phase phases[] = {{"白板を入れて", "Near", targets}, {"搬送路をクリアにして", "Far", references}};
    int added = 0;
    EmptyingQueuesOnError(*this, [&] {
        for (int phase = 0; phase < 2; ++phase) {
            const Phase& ph = phases[phase];
            ui::MessageBox(nullptr, ph.prompt, "", ui::MB_OK);
            // Restarts with each phase, so in the second one it points at the target of the same
            // mode and resolution, whose lamp settings are reused.
            std::size_t entry = 0;
            for (std::uint16_t r : kResolutions) {
                for (const ColourMode& m : kModes) {
                    SelectMode(*this, m, r);
                    LampSnapshot snapshot{};
                    if (phase == 0) {
                        AdjustLampAnapro();
                        snapshot = SaveLampSettings();
                    } else {
                        snapshot = targets.GetSnapshot(entry);
                        RestoreLampSettings(snapshot);
                    }
                    // Names look like "300_BW_W_Near.log". "W" is the lit profile and "B" the same
                    // profile after the dark level was subtracted, not the dark scan itself. A
                    // failed save is only logged.
                    auto save = [&](const CSumBuf& p, const char* kind) {
                        char name[64];
                        std::snprintf(name, sizeof name, "%d_%s_%s_%s.log", r, m.channels == 3 ? "Color" : "BW", kind,
                                      ph.label);
                        if (const auto result = p.SaveText(temp / name); !result.Ok())
                            LogPrintf("MeasureWithPlate: profile not saved: %s\n", result.Text(temp / name).c_str());
                    };
                    scanMode = kScanModeLit;
                    CSumBuf profile;
                    for (int k = 0; k < 10; ++k) {
                        CSumBuf lit;
                        MeasureForLamp(lit);
                        profile.Accumulate(lit);
                    }
                    profile.Normalize();
                    save(profile, "W");
                    scanMode = kScanModeDark;
                    CSumBuf dark;
                    MeasureForLamp(dark);
                    SubtractFloor(profile, dark, 0);
                    save(profile, "B");
                    AddEntry(ph.list, MeasuredHeader(*this, r, m, false), profile, snapshot);
                    ++added;
                    ++entry;
                }
            }
        }
    });
    return added;
}

// A nonzero mode measures with the plate, 0 with a sheet of paper. Failures found here are thrown,
// and both returns give 0, so the result tells the caller nothing more.
int CScanner::DokotaiAdjustment(int mode)
{
    CLCAInfoHeaderList targets, references;
    const int entries = mode != 0 ? MeasureWithPlate(targets, references) : MeasureWithPaper(targets, references);
    if (entries == 0)
        return 0;

    const std::filesystem::path temp = TempFolder();
    const std::uint32_t created = adjustfile::CreatedTimeNow();
    adjustfile::CAdjustDataFile smoothedFile(created), rawFile(created);
    CGaussianKernelCache cache;
    // entries counts both lists, so 12 entries make 6 pairs. A pair gives a front and a back
    // record in each file, 12 records per file.
    for (std::size_t i = 0; i < static_cast<std::size_t>(entries / 2); ++i) {
        CSumBuf c = targets.GetData(i);
        // Multiplied before the division, so the fraction survives in whole numbers: a target of
        // 3000 over a reference of 2400 gives 12288000 / 2400 = 5120, which is 1.25 at a scale of
        // 4096.
        c.Multiply(adjustfile::kScale);
        c.DivideBy(references.GetData(i));

        adjustfile::RecordHeader header = targets.GetHeader(i);
        const Sides raw = SplitSides(c, header.channels);
        Sides smoothed;
        // Smoothed per plane and side, so that the filter does not carry values across a border
        // between them.
        for (std::size_t p = 0; p < raw.front.size(); ++p) {
            smoothed.front.emplace_back();
            smoothed.back.emplace_back();
            GaussianSmooth(cache, raw.front[p], smoothed.front.back(), header.resolution);
            GaussianSmooth(cache, raw.back[p], smoothed.back.back(), header.resolution);
        }
        const CSumBuf f = JoinPlanes(raw.front), b = JoinPlanes(raw.back);
        const CSumBuf sf = JoinPlanes(smoothed.front), sb = JoinPlanes(smoothed.back);

        header.scale = adjustfile::kScale;
        header.widthBytes = header.width * 2;
        // A record holds all planes of one side, so three channels of width 2550 make 2550 * 3 * 2
        // = 15300 bytes.
        header.dataBytes = static_cast<std::uint32_t>(f.GetSize() * 2);
        // The lambda changes the shared header, so side and smoothed are set anew for each record;
        // the other fields are the same in all four.
        auto append = [&](adjustfile::CAdjustDataFile& file, std::uint16_t side, std::uint32_t isSmoothed,
                          const CSumBuf& values) {
            header.side = side;
            header.smoothed = isSmoothed;
            file.AppendRecord(header, values.Values());
        };
        append(smoothedFile, 0, 1, sf);
        append(smoothedFile, 1, 1, sb);
        append(rawFile, 0, 0, f);
        append(rawFile, 1, 0, b);
    }

    const std::filesystem::path smoothedPath = temp / adjustfile::kSmoothedName;
    // The raw file goes first. If either save fails, the error is thrown before anything is
    // written to the scanner.
    for (const auto& [file, path] : {std::pair{&rawFile, temp / adjustfile::kRawName}, std::pair{&smoothedFile, smoothedPath}}) {
        if (const platform::ReplaceResult result = file->Save(path); !result.Ok()) {
            CCmdError e(static_cast<std::uint32_t>(result.error));
            e.SetExtraText(result.Text(path));
            throw e;
        }
    }
    // The scanner gets the smoothed coefficients; the raw file stays in the temporary folder.
    WriteAdjustDataToScanner(smoothedPath.string());
    return 0;
}
