// Where a page starts and ends on its sheet: registration words, the unit's feed errors,
// window tops, scales, the full-length option and the back side's lag.
#include "ScanHelpers.h"

#include <cmath>
#include <string>

namespace vscanner::test {
namespace {

using H = ScannerHarness;

constexpr int kSheetLength = 1200;  // 2 inches: short pages keep the test quick

Sheet DarkSheet()
{
    Sheet s;
    s.name = "dark";
    s.length = kSheetLength;
    for (auto& side : s.sides) {
        side.bands = {SceneBand{0, {0.06f, 0.06f, 0.06f}}};
    }
    return s;
}

struct Row {
    const char* what;
    std::int16_t on, off;        // registration words (600-dpi dots)
    std::int32_t lead, trail;    // the unit's errors
    double feedError;
    std::uint16_t factory, user;
    std::int32_t topLines;       // window top at 300 dpi, may be negative
    bool fullLength;
    std::uint32_t windowLines;
};

// What each line shows at the middle of the front side: B background, S sheet, M both.
std::string Classes(const Page& p, std::size_t bpl, std::size_t at)
{
    std::string out;
    const std::size_t lines = p.data.size() / bpl;
    // The two plain levels: the darkest (the sheet) and the brightest (the background).
    std::uint8_t sheet = 255, background = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        sheet = std::min(sheet, p.data[i * bpl + at]);
        background = std::max(background, p.data[i * bpl + at]);
    }
    for (std::size_t i = 0; i < lines; ++i) {
        const std::uint8_t v = p.data[i * bpl + at];
        out += v == sheet ? 'S' : (v == background ? 'B' : 'M');
    }
    return out;
}

// The same from the closed form: line i covers [start + i d, start + (i+1) d) of the sheet.
std::string Expected(double start, double step, std::size_t lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        const double y0 = start + step * static_cast<double>(i), y1 = y0 + step;
        const bool inside = y0 >= 0 && y1 <= kSheetLength;
        const bool outside = y1 <= 0 || y0 >= kSheetLength;
        out += inside ? 'S' : (outside ? 'B' : 'M');
    }
    return out;
}

void SetWords(H& h, const Row& r)
{
    const Bytes regist{static_cast<std::uint8_t>(r.off >> 8), static_cast<std::uint8_t>(r.off),
                       static_cast<std::uint8_t>(r.on >> 8), static_cast<std::uint8_t>(r.on)};
    ASSERT_EQ(h.Vend(0x48, 4, regist).status, ScsiStatus::Good);
    ASSERT_EQ(h.Vend(0x44, 2, {static_cast<std::uint8_t>(r.factory >> 8), static_cast<std::uint8_t>(r.factory)}).status,
              ScsiStatus::Good);
    Bytes user = h.scanner->ServicePage(1);
    user[44] = static_cast<std::uint8_t>(r.user >> 8);
    user[45] = static_cast<std::uint8_t>(r.user);
    ASSERT_EQ(h.Run(H::Typed(0x2A, 0x8C, 1, 128), user).status, ScsiStatus::Good);
}

TEST(VirtualScannerPageGeometry, FirstAndLastLinesOfTheSheetFollowWordsErrorsTopsAndScales)
{
    const Row rows[] = {
        {"neutral", 0, 0, 0, 0, 0.0, 0x8000, 0x8000, 0, true, 100},
        {"margins of the registration adjustment", -100, 100, 0, 0, 0.0, 0x8000, 0x8000, 0, true, 100},
        {"lead and trail errors", 0, 0, 30, 20, 0.0, 0x8000, 0x8000, 0, true, 100},
        {"words that correct the errors", -30, 20, 30, 20, 0.0, 0x8000, 0x8000, 0, true, 100},
        {"a partial first line", -3, 0, 0, 0, 0.0, 0x8000, 0x8000, 0, true, 100},
        {"negative window top", 0, 0, 0, 0, 0.0, 0x8000, 0x8000, -118, true, 100},
        {"positive window top", 0, 0, 0, 0, 0.0, 0x8000, 0x8000, 40, true, 100},
        {"user scale 1.125", -10, 10, 0, 0, 0.0, 0x8000, 0x9000, 0, true, 100},
        {"factory scale 0.99, feed error +1 %", -10, 10, 5, 5, 0.01, 32440, 0x8000, 0, true, 100},
        {"feed error -0.7 %", 0, 0, 0, 0, -0.007, 0x8000, 0x8000, -5, true, 100},
        {"no option: the window's length", -50, 0, 0, 0, 0.0, 0x8000, 0x8000, 0, false, 300},
        {"no option, negative top", 0, 0, 0, 0, 0.0, 0x8000, 0x8000, -20, false, 700},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        H h;
        h.scanner->SetNoise(false);
        UnitErrors e;
        e.leadError = r.lead;
        e.trailError = r.trail;
        e.feedError = r.feedError;
        h.scanner->SetUnitErrors(e);
        h.scanner->AddSheet(DarkSheet());
        SetWords(h, r);
        ScanSetup s;
        s.bits = 8;
        s.duplex = false;
        s.fullLength = r.fullLength;
        s.lengthLines = r.windowLines;
        s.topLines = r.topLines;
        SetUpScan(h, s);
        ASSERT_EQ(StartScan(h, 0, false).status, ScsiStatus::Good);
        const Page p = ReadPage(h, 0x100000);
        ASSERT_TRUE(p.endedWithIli);

        const double scale = double(r.factory) * double(r.user) / (32768.0 * 32768.0) * (1 + r.feedError);
        const double step = 2.0 / scale;  // 300 dpi: two dots a line, stretched by the scaling
        const double start = r.on + r.lead + r.topLines * 2.0;
        const double end = kSheetLength + r.off - r.trail;
        const std::size_t lines = r.fullLength ? static_cast<std::size_t>(std::ceil((end - start) / step - 1e-9)) : r.windowLines;
        constexpr std::size_t kBpl = 2808;
        ASSERT_EQ(p.data.size(), lines * kBpl);
        // Front chip 1, readout 468: the middle of the side.
        EXPECT_EQ(Classes(p, kBpl, 3 * 468), Expected(start, step, lines));
    }
}

// An 8-bit full-length page of the next sheet, 100 dots of margin before and after it.
Page FullPageWithMargins(H& h, bool duplex)
{
    SetWords(h, {"", -100, 100, 0, 0, 0.0, 0x8000, 0x8000, 0, true, 0});
    ScanSetup s;
    s.bits = 8;
    s.duplex = duplex;
    s.fullLength = true;
    SetUpScan(h, s);
    EXPECT_EQ(StartScan(h, 0, duplex).status, ScsiStatus::Good);
    return ReadPage(h, 0x100000);
}

TEST(VirtualScannerPageGeometry, TheBackSideReadsTheDistanceBetweenTheReadingPositionsLater)
{
    for (std::int32_t distance : {0, 2540, -1270}) {
        SCOPED_TRACE(distance);
        H h;
        h.scanner->SetNoise(false);
        UnitErrors e;
        e.readingDistance = distance;  // the unit's own; the service page keeps 0
        h.scanner->SetUnitErrors(e);
        h.scanner->AddSheet(DarkSheet());
        const Page p = FullPageWithMargins(h, true);
        constexpr std::size_t kBpl = 2 * 2808;
        const std::size_t lines = p.data.size() / kBpl;
        ASSERT_EQ(lines, 700u);
        // Slot 2 is the front's middle chip, slot 3 the back's; readout 468 the middle.
        const std::string front = Classes(p, kBpl, 6 * 468 + 2);
        const std::string back = Classes(p, kBpl, 6 * 468 + 3);
        const double lag = distance * 600.0 / 25400.0;
        EXPECT_EQ(front, Expected(-100, 2, lines));
        EXPECT_EQ(back, Expected(-100 - lag, 2, lines));
    }
}

TEST(VirtualScannerPageGeometry, ASheetsPatternAcrossShowsWhereItLies)
{
    H h;
    h.scanner->SetNoise(false);
    Sheet sheet = DarkSheet();
    sheet.sides[0].bands[0].reflectance = {0.9f, 0.9f, 0.9f};
    sheet.sides[0].pattern.assign(5616, 1.0f);
    for (int x = 0; x < 2000; ++x) {
        sheet.sides[0].pattern[static_cast<std::size_t>(x)] = 0.2f;  // a dark stripe down the left
    }
    h.scanner->AddSheet(sheet);
    const Page p = FullPageWithMargins(h, false);
    constexpr std::size_t kBpl = 2808;
    ASSERT_EQ(p.data.size(), 700 * kBpl);
    // Readout 100 of a simplex line carries slots 2, 4, 5: slot 5 lies at 300-dpi position
    // 835 (in the stripe), slot 2 at 1771.
    const auto at = [&](std::size_t line, std::size_t byte) { return static_cast<int>(p.data[line * kBpl + 3 * 100 + byte]); };
    EXPECT_NEAR(at(10, 2), at(10, 0), 0.15 * at(10, 0));  // before the sheet: the background on both
    EXPECT_LT(at(300, 2) * 3, at(300, 0));                // on the sheet: the stripe is dark
}

} // namespace
} // namespace vscanner::test

namespace vscanner::test {
namespace {

// The mean level of each line of a page (every byte of the line).
std::vector<double> LineMeans(const Page& p, std::size_t bpl)
{
    std::vector<double> out;
    for (std::size_t at = 0; at + bpl <= p.data.size(); at += bpl) {
        double sum = 0;
        for (std::size_t i = at; i < at + bpl; ++i)
            sum += p.data[i];
        out.push_back(sum / static_cast<double>(bpl));
    }
    return out;
}

TEST(VirtualScannerPageGeometry, TheQfM850FamilysDuplexFullLengthPageRunsOnOverTheExitBand)
{
    const struct {
        Model model;
        SensorLayout layout;
        bool duplex;
        std::size_t lines;  // 100 dots of margin each end: 700 lines at 300 dpi, 200 more run on
    } cases[] = {{Model::QFM850, SensorLayout::B, true, 900},
                 {Model::QFM840, SensorLayout::B, true, 900},
                 {Model::QFM850, SensorLayout::B, false, 700},
                 {Model::QF7410A, SensorLayout::A, true, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(GetModelInfo(c.model).name) + (c.duplex ? " duplex" : " simplex"));
        ScannerConfig config;
        config.model = c.model;
        config.layout = c.layout;
        H h(config);
        h.scanner->SetNoise(false);
        Sheet white;
        white.length = kSheetLength;
        h.scanner->AddSheet(white);
        SetWords(h, {"", -100, 100, 0, 0, 0.0, 0x8000, 0x8000, 0, true, 0});
        ScanSetup s;
        s.bits = 8;
        s.duplex = c.duplex;
        s.fullLength = true;
        s.widthPixels = c.layout == SensorLayout::B ? 2592 : 0;
        SetUpScan(h, s);
        ASSERT_EQ(StartScan(h, 0, c.duplex).status, ScsiStatus::Good);
        const Page p = ReadPage(h, 0x100000);
        const std::size_t bpl = p.data.size() / c.lines;
        ASSERT_EQ(p.data.size(), c.lines * bpl);
        if (c.lines == 900) {
            // Sheet to line 650, background, the band from 700 to 780, background again.
            const std::vector<double> m = LineMeans(p, bpl);
            EXPECT_GT(m[600], m[675] + 5);
            EXPECT_LT(m[740], m[675] - 5);
            EXPECT_NEAR(m[675], m[850], 1);
            EXPECT_GT(m[699], m[700] + 5);  // the band's first line
            EXPECT_LT(m[779], m[780] - 5);  // and its last
        }
    }
}

} // namespace
} // namespace vscanner::test
