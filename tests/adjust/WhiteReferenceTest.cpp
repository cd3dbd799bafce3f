// The white-reference light adjustment against virtual scanners of known, uneven optics:
// the coefficients it writes must be the truth's reflectance ratio target / reference,
// whatever the sensor's sensitivity; the smoothed file the smoothing of the raw one; the
// flash the smoothed file.
#include "WhiteRefRig.h"
#include "adjust/GaussianSmooth.h"
#include "adjust/LCAInfoHeaderList.h"
#include "link/CmdError.h"
#include "pipeline/core/MessageString.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/StepDriver.h"
#include "ui/headless/HeadlessBackend.h"
#include "vscanner/ScanSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using adjusttest::CoefficientFile;
using adjusttest::ReadCoefficientFile;
using adjusttest::RunOnClock;
using adjusttest::Under;
using adjusttest::Unit;
using adjusttest::WhiteRefRig;
using vscanner::Model;
using vscanner::SensorLayout;

struct ModeRow {
    const char* name;
    std::uint16_t channels;
    std::uint8_t dropout, emphasis;
};
constexpr ModeRow kModes[] = {{"Gray", 1, 0, 0}, {"Color", 3, 0, 0}, {"RedEmpha", 1, 0, 1}};

// The smoothing as the adjustment defines it, written out plainly: the whole kernel over the
// whole mirrored profile, in long double. Gives the truncated value, and whether the
// quotient lies so close to a whole number that the next one up is as right.
struct Smoothed {
    long long value;
    bool nearWhole;
};
Smoothed SmoothAt(const std::vector<std::uint16_t>& v, std::size_t i, int resolution)
{
    const auto n = static_cast<long long>(v.size());
    const long long p = static_cast<long long>(i) * 100 / n;
    const int w = (p >= 11 && p <= 19) || (p >= 81 && p <= 89) ? 10 : 11;
    const long double sigma = resolution * w / 300;
    auto at = [&](long long q) -> long double {
        if (q == -n)
            return v[static_cast<std::size_t>(n - 1)];
        if (q < 0)
            return v[static_cast<std::size_t>(-q)];
        if (q >= n)
            return v[static_cast<std::size_t>(2 * n - 1 - q)];
        return v[static_cast<std::size_t>(q)];
    };
    long double sum = 0, weights = 1;
    for (long long j = 1; j <= n; ++j)
        weights += 2 * std::exp(-static_cast<long double>(j * j) / (2 * sigma * sigma));
    const auto c = static_cast<long long>(i);
    sum = at(c);
    for (long long j = 1; j <= n; ++j)
        sum += std::exp(-static_cast<long double>(j * j) / (2 * sigma * sigma)) * (at(c - j) + at(c + j));
    const long double q = sum / weights;
    return {static_cast<long long>(q), std::fabs(q - std::round(q)) < 1e-6L};
}

// One plane of one record's values.
std::vector<std::uint16_t> Plane(const adjusttest::CoefficientRecord& r, int plane)
{
    const auto w = static_cast<std::ptrdiff_t>(r.header.width);
    return {r.values.begin() + plane * w, r.values.begin() + (plane + 1) * w};
}

// Every check of a complete run: record order and headers, raw coefficients against the
// truth, the 600 dpi entries of a paper run, the smoothing, the flash.
// Every coefficient is held to 0.5 % of the truth.
void ExpectCoefficientsOfTheTruth(WhiteRefRig& rig, Under target, bool paper)
{
    const CoefficientFile raw = ReadCoefficientFile(rig.RawPath());
    const CoefficientFile smoothed = ReadCoefficientFile(rig.SmoothedPath());
    EXPECT_EQ(raw.size, adjustfile::CompleteFileSize(2552, 5104));
    EXPECT_EQ(smoothed.size, raw.size);
    ASSERT_EQ(raw.recordCount, 12u);
    ASSERT_EQ(smoothed.recordCount, 12u);
    ASSERT_EQ(raw.records.size(), 12u);
    ASSERT_EQ(smoothed.records.size(), 12u);

    int wrong = 0;
    // The largest relative errors seen, printed so that a run shows how close it came.
    double worst = 0, worstEmphasis = 0;
    for (std::size_t k = 0; k < 12; ++k) {
        const int r = k < 6 ? 300 : 600;
        const ModeRow& mode = kModes[(k / 2) % 3];
        const int side = static_cast<int>(k % 2);
        SCOPED_TRACE(std::to_string(r) + " dpi " + mode.name + (side ? " back" : " front"));
        const adjusttest::CoefficientRecord& rec = raw.records[k];
        adjustfile::RecordHeader want;
        want.side = static_cast<std::uint16_t>(side);
        want.channels = mode.channels;
        want.scale = 4096;
        want.width = r == 300 ? 2552 : 5104;
        want.widthBytes = want.width * 2;
        want.dataBytes = want.width * 2 * mode.channels;
        want.resolution = static_cast<std::uint16_t>(r);
        want.dropout = paper ? mode.dropout : 0;
        want.emphasis = paper ? mode.emphasis : 0;
        EXPECT_EQ(rec.header, want);
        want.smoothed = 1;
        EXPECT_EQ(smoothed.records[k].header, want);

        // A paper run measures at 300 dpi: its 600 dpi entry is the 300 dpi one, each value twice.
        if (paper && r == 600) {
            const std::vector<std::uint16_t>& low = raw.records[k - 6].values;
            for (std::size_t i = 0; i < rec.values.size(); ++i) {
                const std::size_t plane = i / 5104, at = i % 5104;
                if (rec.values[i] != low[plane * 2552 + at / 2] && ++wrong <= 5)
                    ADD_FAILURE() << "600 dpi value " << i << " is not the 300 dpi value replicated";
            }
        }
        const int measured = paper ? 300 : r;
        if (r == measured) {
            const std::vector<std::size_t> positions = rig.KeptAt(r);
            ASSERT_EQ(positions.size(), want.width);
            for (int plane = 0; plane < mode.channels; ++plane)
                for (std::size_t i = 30; i + 30 < positions.size(); ++i) {
                    const std::size_t x = positions[i];
                    const double ratio = rig.Reflectance(target, side, plane, mode.channels, x) /
                                         rig.Reflectance(Under::Background, side, plane, mode.channels, x);
                    const double truth = 4096.0 * ratio;
                    const double tolerance = 0.005;
                    const double got = rec.values[static_cast<std::size_t>(plane) * want.width + i];
                    double& seen = mode.emphasis != 0 ? worstEmphasis : worst;
                    seen = std::max(seen, std::fabs(got - truth) / truth);
                    if (std::fabs(got - truth) > tolerance * truth && ++wrong <= 5)
                        ADD_FAILURE() << "plane " << plane << " pixel " << i << " (position " << x << "): " << got
                                      << ", truth " << truth;
                }
        }

        // The smoothed record is the smoothing of the raw one, plane by plane: the ends, the
        // places where the kernel narrows and widens, and a spread in between.
        for (int plane = 0; plane < mode.channels; ++plane) {
            const std::vector<std::uint16_t> in = Plane(rec, plane), out = Plane(smoothed.records[k], plane);
            const std::size_t n = in.size();
            std::vector<std::size_t> at = {0, 1, 2, n / 2, n - 3, n - 2, n - 1};
            for (std::size_t b : {n * 11 / 100, n * 20 / 100, n * 81 / 100, n * 90 / 100})
                for (std::size_t d = 0; d < 3; ++d)
                    at.push_back(b + d - 1);
            for (std::size_t i = 5; i < n; i += 211)
                at.push_back(i);
            for (std::size_t i : at) {
                const Smoothed s = SmoothAt(in, i, r);
                const long long got = out[i];
                if (got != s.value && !(s.nearWhole && got == s.value + 1) && ++wrong <= 5)
                    ADD_FAILURE() << "smoothed plane " << plane << " value " << i << ": " << got << ", smoothing gives "
                                  << s.value;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    std::printf("white reference %s: largest error %.2f %% (red emphasis %.2f %%)\n", paper ? "paper" : "plate",
                100 * worst, 100 * worstEmphasis);

    // The flash holds "Dokotai.dat" byte for byte.
    const std::string file = adjusttest::ReadAll(rig.SmoothedPath());
    EXPECT_EQ(rig.device->FlashBytes(CScanner::kAdjustDataAddress, file.size()),
              std::vector<std::uint8_t>(file.begin(), file.end()));
}

TEST(WhiteReference, PaperModeCoefficientsAreTheSheetToBackgroundRatioOfTheTruth)
{
    // Layout A and B, models of group 1 (four paper-white measurements of "AdjustScanLine"
    // lines, 64 by default) and one outside it (one measurement; here the profile sets the
    // lines), each with a sensitivity varying by 12 % along the line.
    struct Case {
        Model model;
        SensorLayout layout;
        int paperWhiteScans;
        int profileLines; // 0: no "AdjustScanLine" in the profile
        std::uint64_t lines;
    } cases[] = {{Model::QF7410A, SensorLayout::A, 4, 0, 64}, {Model::QFM845, SensorLayout::A, 1, 24, 24},
                 {Model::QFM840, SensorLayout::B, 4, 0, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        WhiteRefRig rig(Unit(c.model, c.layout));
        if (c.profileLines != 0)
            rig.profile->WriteInt("Scanner", "AdjustScanLine", c.profileLines);
        rig.device->SetSheetsOnTray(0);
        rig.device->AddSheet(rig.sheet);
        RunOnClock(rig.clock, [&] { EXPECT_EQ(rig.scanner->DokotaiAdjustment(0), 0); });
        ExpectCoefficientsOfTheTruth(rig, Under::Sheet, true);

        // The sheet was fed once and released once; the sheet's white was measured in scan
        // mode 509 (window FDh) as often as the model asks, for each mode, over
        // "AdjustScanLine" lines.
        int feeds = 0, releases = 0, paperWhite = 0;
        std::uint64_t windowLines = 0;
        for (const WireCommand& w : rig.target.Sent()) {
            feeds += w.cdb[0] == 0x31 && w.cdb[1] == 5 ? 1 : 0;
            releases += w.cdb[0] == 0x31 && w.cdb[1] == 4 ? 1 : 0;
            if (w.cdb[0] == 0x24)
                windowLines = vscanner::DecodeWindow(w.dataOut, vscanner::FullSensorWidth(c.layout)).LengthLines();
            if (w.cdb[0] == 0x1B && w.dataOut.size() >= 1 && w.dataOut[0] == 0xFD) {
                ++paperWhite;
                EXPECT_EQ(windowLines, c.lines);
            }
        }
        EXPECT_EQ(feeds, 1);
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(paperWhite, 3 * c.paperWhiteScans);
        EXPECT_EQ(rig.device->SheetInPath(), "");
    }
}

TEST(WhiteReference, PlateModeCoefficientsAreThePlateToBackgroundRatioAtBothResolutions)
{
    ui::CHeadlessBackend backend(ui::CHeadlessBackend::Time::Real);
    StepDriver driver;
    WhiteRefRig rig(Unit(Model::QF7010A, SensorLayout::A));
    std::vector<std::string> prompts;
    auto answer = [&](bool plateIn) {
        auto* box = dynamic_cast<ui::CMessageBoxDlg*>(ui::CWindowManager::Get().ActiveDialog());
        ASSERT_NE(box, nullptr);
        prompts.push_back(box->Text());
        EXPECT_EQ(box->Caption(), "");
        rig.device->SetWhitePlate(plateIn);
        EXPECT_EQ(ui::automation::Answer(ui::IDOK), "");
    };
    driver.Then([&] { answer(true); }).Then([&] { answer(false); });
    RunOnClock(rig.clock, [&] { EXPECT_EQ(rig.scanner->DokotaiAdjustment(1), 0); });
    EXPECT_EQ(prompts, (std::vector<std::string>{"白板を入れて", "搬送路をクリアにして"}));
    ExpectCoefficientsOfTheTruth(rig, Under::Plate, false);

    // Each measurement's profiles stay beside the files, white ("W") and less the dark ("B").
    for (const char* res : {"300", "600"})
        for (const char* kind : {"BW", "Color"})
            for (const char* wb : {"W", "B"})
                for (const char* phase : {"Near", "Far"}) {
                    const std::string name = std::string(res) + "_" + kind + "_" + wb + "_" + phase + ".log";
                    EXPECT_TRUE(std::filesystem::exists(rig.folder / name)) << name;
                }
    const std::string colourWhite = adjusttest::ReadAll(rig.folder / "300_Color_W_Near.log");
    EXPECT_EQ(static_cast<std::size_t>(std::count(colourWhite.begin(), colourWhite.end(), '\n')), 3u * 2u * 2552u);
}

TEST(WhiteReference, ASheetThatNeverArrivesGivesNoPaperAfterThreeTriesAndWritesNothing)
{
    WhiteRefRig rig(Unit(Model::QF7410A, SensorLayout::A));
    rig.device->SetSheetsOnTray(0);
    const std::vector<std::uint8_t> flashBefore = rig.device->FlashBytes(CScanner::kAdjustDataAddress, 256);
    std::string message;
    try {
        RunOnClock(rig.clock, [&] { rig.scanner->DokotaiAdjustment(0); });
    } catch (const CCmdError& e) {
        message = e.GetMessageText();
    }
    EXPECT_EQ(message, "No paper");
    int feeds = 0;
    for (const WireCommand& w : rig.target.Sent()) {
        EXPECT_NE(w.cdb[0], 0x2D) << "nothing is written to the flash";
        feeds += w.cdb[0] == 0x31 && w.cdb[1] == 5 ? 1 : 0;
    }
    EXPECT_EQ(feeds, 3);
    EXPECT_FALSE(std::filesystem::exists(rig.SmoothedPath()));
    EXPECT_FALSE(std::filesystem::exists(rig.RawPath()));
    EXPECT_EQ(rig.device->FlashBytes(CScanner::kAdjustDataAddress, 256), flashBefore);
}

TEST(WhiteReference, AMeasurementFailureEmptiesThePipelineAndReachesNothing)
{
    WhiteRefRig rig(Unit(Model::QF7410A, SensorLayout::A));
    rig.device->SetSheetsOnTray(0);
    rig.device->AddSheet(rig.sheet);
    // The first READ of image data fails: a measurement of the lamp setup.
    rig.device->FailOpcode(0x28, 0x00, vscanner::SenseCode{4, 0x44, 0x00}, 1);
    rig.scanner->PostStatus("from before"); // the queues are emptied on the way out
    EXPECT_THROW(RunOnClock(rig.clock, [&] { rig.scanner->DokotaiAdjustment(0); }), CCmdError);
    for (const WireCommand& w : rig.target.Sent())
        EXPECT_NE(w.cdb[0], 0x2D) << "nothing is written to the flash";
    EXPECT_FALSE(std::filesystem::exists(rig.SmoothedPath()));
    EXPECT_EQ(rig.scanner->PopStatus(), nullptr);
}

TEST(GaussianSmooth, TheKernelNarrowsInTwoBandsOfTheLine)
{
    // 300 dpi, 2296 values: sigma 11 to 252, 10 from 253 to 459, 11 again from 460; 10 again
    // from 1860 to 2066. At 600 dpi twice as wide.
    const struct {
        std::size_t i;
        int sigma300;
    } cases[] = {{0, 11},    {252, 11},  {253, 10},  {459, 10}, {460, 11},
                 {1859, 11}, {1860, 10}, {2066, 10}, {2067, 11}, {2295, 11}};
    for (const auto& c : cases) {
        EXPECT_EQ(SmoothingSigma(c.i, 2296, 300), c.sigma300) << c.i;
        EXPECT_EQ(SmoothingSigma(c.i, 2296, 600), 2 * c.sigma300) << c.i;
    }
}

TEST(GaussianSmooth, AFlatProfileStaysFlatAndAnyOtherIsThePlainSmoothing)
{
    CGaussianKernelCache cache;
    for (std::uint32_t level : {4096u, 4095u, 65535u, 1u}) {
        const CSumBuf flat = [&] {
            CSumBuf b(2552);
            b.Fill(level);
            return b;
        }();
        CSumBuf out;
        GaussianSmooth(cache, flat, out, 300);
        ASSERT_EQ(out.GetSize(), flat.GetSize());
        for (std::size_t i = 0; i < out.GetSize(); ++i)
            ASSERT_EQ(out[i], level) << i;
    }
    // A rough profile (steps, a spike at each end) at both resolutions, all positions of a
    // short one and a spread of a long one, against the plain definition.
    for (std::size_t n : {std::size_t{40}, std::size_t{5104}}) {
        std::vector<std::uint16_t> values(n);
        for (std::size_t i = 0; i < n; ++i)
            values[i] = static_cast<std::uint16_t>(4096 + (i * 37 % 101) * 9 + (i < 3 || i + 3 > n ? 3000 : 0));
        CSumBuf in(n);
        for (std::size_t i = 0; i < n; ++i)
            in[i] = values[i];
        for (int resolution : {300, 600}) {
            CSumBuf out;
            GaussianSmooth(cache, in, out, resolution);
            for (std::size_t i = 0; i < n; i += n < 100 ? 1 : 97) {
                const Smoothed s = SmoothAt(values, i, resolution);
                EXPECT_TRUE(out[i] == s.value || (s.nearWhole && out[i] == s.value + 1))
                    << "n " << n << ", " << resolution << " dpi, value " << i << ": " << out[i] << " vs " << s.value;
            }
        }
    }
}

TEST(LampSnapshot, RestoresExactlyTheLampValuesItSaved)
{
    CScanner s;
    std::uint8_t v = 1;
    for (auto& side : s.led[CSetting::kLedCurrent])
        for (auto& x : side)
            x = static_cast<std::uint16_t>(300 * v++);
    for (int i = 0; i < 9; ++i) {
        s.gain[CSetting::kGainCurrent][i] = static_cast<std::uint8_t>(10 + i);
        s.offset[CSetting::kGainCurrent][i] = static_cast<std::uint8_t>(40 + i);
    }
    const CSetting before(s);
    const CScanner::LampSnapshot snap = s.SaveLampSettings();
    std::memset(s.led[CSetting::kLedCurrent], 0, sizeof s.led[CSetting::kLedCurrent]);
    std::memset(s.gain[CSetting::kGainCurrent], 0, 9);
    std::memset(s.offset[CSetting::kGainCurrent], 0, 9);
    s.gain[CSetting::kGainColor][0] = 99; // not part of the snapshot: stays
    s.RestoreLampSettings(snap);
    EXPECT_EQ(std::memcmp(s.led, before.led, sizeof s.led), 0);
    EXPECT_EQ(std::memcmp(s.offset, before.offset, sizeof s.offset), 0);
    EXPECT_EQ(std::memcmp(s.gain[CSetting::kGainCurrent], before.gain[CSetting::kGainCurrent], 9), 0);
    EXPECT_EQ(s.gain[CSetting::kGainColor][0], 99);
}

TEST(LCAInfoHeaderList, EntriesComeBackInInsertionOrderAndAMissingOneIsCode160)
{
    CLCAInfoHeaderList list;
    for (std::uint16_t r : {300, 600}) {
        adjustfile::RecordHeader h;
        h.resolution = r;
        CSumBuf p(2);
        p.Fill(r);
        CScanner::LampSnapshot snap{};
        snap.gain[0] = static_cast<std::uint8_t>(r / 10);
        EXPECT_EQ(list.Add(h, p, snap), 1);
    }
    EXPECT_EQ(list.GetHeader(1).resolution, 600);
    EXPECT_EQ(list.GetData(0)[1], 300u);
    EXPECT_EQ(list.GetSnapshot(1).gain[0], 60);
    try {
        list.GetData(2);
        ADD_FAILURE() << "no error for a missing entry";
    } catch (const CCmdError& e) {
        ASSERT_EQ(e.GetSize(), 4u);
        EXPECT_EQ(e.GetLong(0), 160u);
    }
}

} // namespace
