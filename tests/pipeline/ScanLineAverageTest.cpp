// The line-average scan through the real path (scanner object, still-image transport,
// in-process driver, virtual scanner): per-pixel averages of a known sensor against the
// device's optics, and its failures.
#include "PipelineRig.h"
#include "link/CmdError.h"
#include "pipeline/core/SumBuf.h"
#include "vscanner/OpticsModel.h"
#include "vscanner/ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using pipelinetest::PipelineRig;
using vscanner::Model;
using vscanner::SensorLayout;

double G(double g) { return (3.0 * g + 656.0) / (351.0 - g); }
constexpr double kOffsetStep = 400.0 / 156.0;
unsigned Closed(double level) { return static_cast<unsigned>(std::lround(std::clamp(level, 0.0, 4095.0))); }

struct Measurement {
    int dpi = 600;
    int channels = 1;
    bool duplex = true;
    std::int32_t lines = 5;
    std::uint8_t source = 0x10; // 10h feeder, 20h flatbed: its lines come in pixel order
};

// Front-end values per side and colour, different everywhere so that a mixed-up plane or
// side shows.
constexpr std::uint8_t kGain[2][3] = {{10, 40, 70}, {25, 55, 85}};
constexpr std::uint8_t kOffset[2][3] = {{2, 4, 6}, {3, 5, 7}};

class LineAverageRig : public PipelineRig {
public:
    explicit LineAverageRig(const vscanner::ScannerConfig& config) : PipelineRig(config)
    {
        EXPECT_TRUE(Connect());
        // A quiet unit whose dark level runs up and down along each side, differently per
        // side: every pixel's level says where it came from.
        truth = device->GetOpticsTruth();
        truth.noise = false;
        truth.crossTalkPlane = 0;
        truth.crossTalkSide = 0;
        for (std::size_t s = 0; s < 2; ++s)
            for (std::size_t x = 0; x < truth.Positions(); ++x)
                truth.dark[s][x] = static_cast<float>(60 + (x * 7 + s * 500) % 1400);
        device->SetOpticsTruth(truth);
    }

    // The scanner's record for a dark measurement of the full sensor width.
    void Prepare(const Measurement& m)
    {
        CScanner& s = *scanner;
        s.xResolution = s.yResolution = static_cast<std::uint16_t>(m.dpi);
        s.duplex = m.duplex ? 1 : 0;
        s.channels = static_cast<std::uint16_t>(m.channels);
        s.bitsPerSample = 12;
        s.scanSource = m.source;
        s.left = 0;
        s.top = 0;
        s.length = m.lines;
        s.scanMode = 255;
        s.SetWidth(s.FullWidth());
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 3; ++k) {
                s.gain[CSetting::kGainCurrent][3 + 3 * side + k] = kGain[side][k];
                s.offset[CSetting::kGainCurrent][3 + 3 * side + k] = kOffset[side][k];
            }
    }

    // The level of sensor position u (at dpi) of a side and plane: a gray plane takes the
    // mean of the side's three gains and offsets.
    unsigned Level(int side, int plane, int channels, int dpi, int u) const
    {
        const auto x = static_cast<std::size_t>(u * 600 / dpi);
        double g = 0, off = 0;
        for (int k = 0; k < 3; ++k) {
            const bool inPlane = channels == 1 || k == plane;
            g += inPlane ? kGain[side][k] : 0;
            off += inPlane ? kOffset[side][k] : 0;
        }
        const double n = channels == 1 ? 3.0 : 1.0;
        return Closed(G(g / n) * (truth.dark[static_cast<std::size_t>(side)][x] - kOffsetStep * off / n));
    }

    vscanner::OpticsTruth truth;
};

vscanner::ScannerConfig Unit(Model model, SensorLayout layout)
{
    vscanner::ScannerConfig c;
    c.model = model;
    c.layout = layout;
    return c;
}

TEST(ScanLineAverage, PerPixelAveragesMatchTheSensorTruthInProfileOrder)
{
    struct Case {
        Model model;
        SensorLayout layout;
        Measurement m;
        std::size_t sensorWidth; // the side's positions before the inactive ones go
        std::size_t partWidth;   // after
    } cases[] = {
        {Model::QF7410A, SensorLayout::A, {600, 1, true}, 5616, 5104},
        {Model::QF7410A, SensorLayout::A, {600, 3, true}, 5616, 5104},
        {Model::QF7410A, SensorLayout::A, {300, 1, true}, 2808, 2552},
        {Model::QF7410A, SensorLayout::A, {300, 3, true}, 2808, 2552},
        {Model::QFM850, SensorLayout::B, {600, 1, true}, 5184, 5104},
        {Model::QFM850, SensorLayout::B, {600, 3, true}, 5184, 5104},
        {Model::QFM840, SensorLayout::B, {300, 1, true}, 2592, 2552},
        {Model::QFM850, SensorLayout::B, {300, 3, true}, 2592, 2552},
        {Model::QF7410A, SensorLayout::A, {600, 3, false}, 5616, 5104},
        {Model::QFM850, SensorLayout::B, {300, 1, false}, 2592, 2552},
        {Model::QF7410A, SensorLayout::A, {600, 3, true, 5, 0x20}, 5616, 5104},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.layout == SensorLayout::A ? "layout A " : "layout B ") +
                                 std::to_string(c.m.dpi) + " dpi, " + std::to_string(c.m.channels) + " channel(s), " +
                                 (c.m.duplex ? "duplex" : "simplex") + (c.m.source == 0x20 ? ", flatbed" : "");
        SCOPED_TRACE(name);
        LineAverageRig rig(Unit(c.model, c.layout));
        rig.Prepare(c.m);
        ASSERT_EQ(static_cast<std::size_t>(rig.scanner->width), c.sensorWidth);

        CSumBuf profile(3); // a size and count from before: both are replaced
        profile.SetLineCount(9);
        rig.scanner->ScanLineAverage(profile, true);

        const int sides = c.m.duplex ? 2 : 1;
        ASSERT_EQ(profile.GetSize(), c.partWidth * static_cast<std::size_t>(sides * c.m.channels));
        EXPECT_EQ(profile.GetLineCount(), 1);
        // The pixels the sensor delivers, per side, in sensor order.
        const std::vector<int> kept =
            vscanner::test::KeptPositions(c.layout, c.m.dpi, static_cast<int>(c.sensorWidth), 1);
        ASSERT_EQ(kept.size(), c.partWidth);
        int wrong = 0;
        std::size_t at = 0;
        for (int plane = 0; plane < c.m.channels; ++plane) {
            for (int side = 0; side < sides; ++side) {
                for (int u : kept) {
                    const unsigned want = rig.Level(side, plane, c.m.channels, c.m.dpi, u);
                    const std::uint32_t got = profile[at++];
                    // Single precision in the device: at most one code from the rounding.
                    if (std::abs(static_cast<int>(got) - static_cast<int>(want)) > 1 && ++wrong <= 3)
                        ADD_FAILURE() << "plane " << plane << " side " << side << " position " << u << ": " << got
                                      << ", truth " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ScanLineAverage, NoisyLinesAverageToEachPixelsRoundedMeanAcrossBlocks)
{
    // With the sensor's noise on, every line differs: the profile must be the rounded mean
    // of each pixel over all lines the device sent, lines split across 1 MiB blocks too.
    struct Case {
        Model model;
        SensorLayout layout;
        Measurement m;
    } cases[] = {
        {Model::QF7410A, SensorLayout::A, {600, 3, true, 47}},
        {Model::QFM850, SensorLayout::B, {300, 1, true, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m.dpi) + " dpi, " + std::to_string(c.m.channels) + " channel(s)");
        LineAverageRig rig(Unit(c.model, c.layout));
        vscanner::OpticsTruth noisy = rig.truth;
        noisy.noise = true;
        rig.device->SetOpticsTruth(noisy);
        rig.Prepare(c.m);
        rig.scanner->scanMode = 253; // lit: noise on every pixel
        CSumBuf profile;
        rig.scanner->ScanLineAverage(profile, true);
        const std::vector<std::uint8_t> raw = rig.target.TakeImageData();

        const int w = rig.scanner->width;
        const std::size_t bytesPerLine = static_cast<std::size_t>(rig.scanner->BytesPerLine(w));
        ASSERT_EQ(raw.size(), bytesPerLine * static_cast<std::size_t>(c.m.lines));
        ASSERT_GT(raw.size(), std::size_t{1} << 20);
        ASSERT_NE((std::size_t{1} << 20) % bytesPerLine, 0u);
        const std::size_t planeBytes = bytesPerLine / static_cast<std::size_t>(c.m.channels);
        const std::vector<int> kept = vscanner::test::KeptPositions(c.layout, c.m.dpi, w, 2);
        std::size_t at = 0;
        int noisyPixels = 0;
        for (int plane = 0; plane < c.m.channels; ++plane) {
            std::vector<std::uint64_t> sum(static_cast<std::size_t>(2 * w), 0);
            std::vector<unsigned> first;
            for (int line = 0; line < c.m.lines; ++line) {
                const auto levels = vscanner::test::Unpack12(
                    raw.data() + static_cast<std::size_t>(line) * bytesPerLine + static_cast<std::size_t>(plane) * planeBytes,
                    2 * w, true);
                for (std::size_t x = 0; x < levels.size(); ++x) {
                    sum[x] += levels[x];
                    noisyPixels += line > 0 && levels[x] != first[x] ? 1 : 0;
                }
                if (line == 0)
                    first = levels;
            }
            const auto lines = static_cast<std::uint64_t>(c.m.lines);
            for (int x : kept) {
                const std::uint64_t want = (sum[static_cast<std::size_t>(x)] + lines / 2) / lines;
                ASSERT_EQ(profile[at++], want) << "plane " << plane << " position " << x;
            }
        }
        EXPECT_EQ(at, profile.GetSize());
        EXPECT_GT(noisyPixels, 0) << "the lines should differ";
    }
}

TEST(ScanLineAverage, StartFlagSendsTheModePagesAndWindowsFirstAndFlagFourScansPaperWhite)
{
    LineAverageRig rig(Unit(Model::QF7410A, SensorLayout::A));
    rig.Prepare({300, 1, true, 2});
    rig.scanner->scanMode = 253;
    rig.scanner->scanOptionFlag = 1;
    CSumBuf profile;

    struct Step {
        bool start;
        std::uint32_t flags;
        std::vector<std::uint8_t> opcodes; // before the READs
        std::uint8_t scanId;
    } steps[] = {
        {true, 0, {0xD6, 0xD6, 0xD6, 0x24, 0x24, 0xE1, 0x1B}, 0xFE},
        {false, 0, {0xE1, 0x1B}, 0xFE},
        {false, CScanner::kLineAveragePaperWhite, {0xE1, 0x1B}, 0xFD},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("start ") + (step.start ? "set" : "clear") + ", flags " + std::to_string(step.flags));
        const std::size_t before = rig.target.Count();
        rig.scanner->ScanLineAverage(profile, step.start, step.flags);
        const auto sent = rig.target.Sent();
        std::vector<std::uint8_t> opcodes;
        for (std::size_t i = before; i < sent.size() && sent[i].cdb[0] != 0x28; ++i)
            opcodes.push_back(sent[i].cdb[0]);
        EXPECT_EQ(opcodes, step.opcodes);
        const auto scan = std::find_if(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(),
                                       [](const WireCommand& w) { return w.cdb[0] == 0x1B; });
        ASSERT_NE(scan, sent.end());
        EXPECT_EQ(scan->dataOut, (std::vector<std::uint8_t>{step.scanId, step.scanId}));
        EXPECT_EQ(profile.GetSize(), 2u * 2552u);
    }
    // The option flag of the scan-mode page is cleared for the measurement.
    EXPECT_EQ(rig.scanner->scanOptionFlag, 0);
}

TEST(ScanLineAverage, AResolutionWithoutGapTableIsASoftwareError)
{
    LineAverageRig rig(Unit(Model::QF7410A, SensorLayout::A));
    rig.Prepare({200, 1, true, 2});
    CSumBuf profile;
    try {
        rig.scanner->ScanLineAverage(profile, true);
        FAIL() << "no error";
    } catch (const CCmdError& e) {
        EXPECT_EQ(e.GetMessageText(), "Software error");
        EXPECT_FALSE(e.HasRequestImage());
    }
    // The page was read to its end: the next measurement works.
    rig.Prepare({300, 1, true, 2});
    rig.scanner->ScanLineAverage(profile, true);
    EXPECT_EQ(profile.GetSize(), 2u * 2552u);
}

TEST(ScanLineAverage, AReadFailureReachesTheCallerAsItsCommandError)
{
    const vscanner::SenseCode noPage{3, 0x3A, 0x00};
    struct Case {
        const char* name;
        void (*inject)(vscanner::CVirtualScanner&, const vscanner::SenseCode&);
    } cases[] = {
        {"the first READ", [](vscanner::CVirtualScanner& d, const vscanner::SenseCode& s) { d.FailOpcode(0x28, 0, s, 1); }},
        // Three mode pages, two windows, the adjustment values, SCAN, one READ that delivers.
        {"the second READ", [](vscanner::CVirtualScanner& d, const vscanner::SenseCode& s) { d.FailCommandNumber(9, s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineAverageRig rig(Unit(Model::QF7410A, SensorLayout::A));
        // Long enough for several blocks.
        rig.Prepare({600, 3, true, 200});
        c.inject(*rig.device, noPage);
        CSumBuf profile;
        try {
            rig.scanner->ScanLineAverage(profile, true);
            FAIL() << "no error";
        } catch (const CCmdError& e) {
            EXPECT_TRUE(e.Matches(3, 0x3A, 0x00)) << e.what();
            EXPECT_EQ(e.GetMessageText(), "No page was found in the feeder.");
            EXPECT_EQ(rig.target.Last().cdb[0], 0x28);
        }
    }
}

} // namespace
