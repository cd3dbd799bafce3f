// The scale-rate adjustment against a virtual scanner whose feed-length error is known, and
// the one-sheet duplex scan it uses.
#include "PaperRig.h"

#include "adjust/EdgeSearch.h"
#include "adjust/ScaleRate.h"
#include "link/CmdError.h"
#include "pipeline/core/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using adjusttest::Model;
using adjusttest::PaperRig;
using adjusttest::ScaleSheet;
using adjusttest::SensorLayout;

// These texts are compared whole with the recorded boxes, so they must match the adjustment's
// wording character for character.
const char* const kRejected = "Scale Rate Adjustment Error";
const char* const kUTurn = "Please set U turn pass, when you adjust scale rate.";
const char* const kNoEject = "Erro wait paper eject process is time limitation.";

// Both differ from the neutral 0x8000, so a test can tell "put back" from "left neutral". 0x8250
// is 33360, above the highest scale FactoryScaleFor accepts (33095), so a successful measurement
// cannot be mistaken for the old factory value.
constexpr std::uint16_t kOldFactory = 0x8250, kOldUser = 0x7F00;

void Prime(PaperRig& rig)
{
    rig.scanner->SetFactoryScale(kOldFactory);
    rig.scanner->SetUserScale(kOldUser);
}

// The factory scale that makes the unit's pages as long as the sheet.
double Implied(double feedError) { return 32768.0 / (1.0 + feedError); }

void ExpectCancelled(PaperRig& rig, double feedError)
{
    const double stored = rig.scanner->GetFactoryScale();
    // The tolerance is relative: for a feed error of 0.009 the implied scale is about 32476, and
    // 0.0005 of it allows some 16 counts either way.
    EXPECT_NEAR(stored / Implied(feedError), 1.0, 0.0005) << "stored " << stored << ", implied " << Implied(feedError);
    // A run that measures also leaves the user scale neutral; the kOldUser set by Prime does not
    // come back.
    EXPECT_EQ(rig.scanner->GetUserScale(), 0x8000);
}

TEST(ScaleRateAdjustment, CancelsTheFeedErrorWithThePageOnTheSheet)
{
    // Registration margins 0: the page is the sheet, no edge inside; the page's own length
    // is measured.
    for (const double feed : {-0.009, -0.003, 0.0, 0.004, 0.009}) {
        SCOPED_TRACE("feed error " + std::to_string(feed));
        PaperRig rig;
        Prime(rig);
        rig.SetRegist(0, 0);
        rig.Errors(0, 0, feed);
        rig.device->AddSheet(vscanner::Sheet::ScaleRate());
        rig.scanner->ScaleRateAdjustment();
        ExpectCancelled(rig, feed);
        EXPECT_TRUE(rig.TakeBoxes().empty());
    }
}

TEST(ScaleRateAdjustment, CancelsTheFeedErrorBetweenTheSheetsEdgesWithTheReadingDistance)
{
    // Margins of 40 lines before the sheet and 40 + D after it, D = 18 lines (1524 um).
    for (const double feed : {-0.009, -0.003, 0.0, 0.004, 0.009}) {
        SCOPED_TRACE("feed error " + std::to_string(feed));
        PaperRig rig;
        Prime(rig);
        rig.SetDistance(1524);
        // The words are in 600-dpi dots, hence the factor 2. Aligning the two sides costs the page
        // 18 lines, so the trailing word asks for 18 more and 40 lines still follow the sheet. The
        // leading word is stored negated: -80 adds 80 dots, or 40 lines.
        rig.SetRegist(2 * (18 + 40), -80);
        rig.Errors(0, 0, feed);
        rig.device->AddSheet(vscanner::Sheet::ScaleRate());
        rig.scanner->ScaleRateAdjustment();
        ExpectCancelled(rig, feed);
        EXPECT_TRUE(rig.TakeBoxes().empty());
    }
}

TEST(ScaleRateAdjustment, TheQfM850FamilyFindsTheSheetAboveItsExitBand)
{
    for (const Model model : {Model::QFM850, Model::QFM840}) {
        for (const double feed : {-0.006, 0.004}) {
            SCOPED_TRACE(std::string(model == Model::QFM850 ? "QF-M850" : "QF-M840") + ", feed error " +
                         std::to_string(feed));
            PaperRig rig(model, SensorLayout::B);
            Prime(rig);
            rig.SetRegist(0, 0);
            rig.Errors(0, 0, feed);
            rig.device->AddSheet(vscanner::Sheet::ScaleRate());
            rig.scanner->ScaleRateAdjustment();
            ExpectCancelled(rig, feed);
        }
    }
}

TEST(ScaleRateAdjustment, ARatioBeyondOnePercentIsRejectedAndTheOldFactoryScaleStays)
{
    // Just outside the limit on either side: -0.012 implies a ratio of 1 / 0.988 = 1.0121, and
    // 0.012 implies 1 / 1.012 = 0.9881.
    for (const double feed : {-0.012, 0.012}) {
        SCOPED_TRACE("feed error " + std::to_string(feed));
        PaperRig rig;
        Prime(rig);
        rig.SetRegist(0, 0);
        rig.Errors(0, 0, feed);
        rig.device->AddSheet(vscanner::Sheet::ScaleRate());
        rig.scanner->ScaleRateAdjustment();
        EXPECT_EQ(rig.scanner->GetFactoryScale(), kOldFactory);
        // Rejection puts back the factory scale but not the user scale, which stays neutral. It is
        // told by a message box; no error is thrown.
        EXPECT_EQ(rig.scanner->GetUserScale(), 0x8000);
        EXPECT_EQ(rig.TakeBoxes(), std::vector<std::string>{kRejected});
    }
}

TEST(ScaleRateAdjustment, AQfM845OutsideItsUTurnPathIsRefusedBeforeAnythingChanges)
{
    PaperRig rig(Model::QFM845, SensorLayout::A);
    Prime(rig);
    rig.SetRegist(0, 0);
    rig.device->AddSheet(vscanner::Sheet::ScaleRate());
    rig.device->SetFlapperUTurn(false);
    rig.scanner->ScaleRateAdjustment();
    EXPECT_EQ(rig.TakeBoxes(), std::vector<std::string>{kUTurn});
    EXPECT_EQ(rig.scanner->GetFactoryScale(), kOldFactory);
    // Unlike a rejected ratio, this refusal comes before the user scale is made neutral and before
    // the sheet is fed, so both are found as they were.
    EXPECT_EQ(rig.scanner->GetUserScale(), kOldUser);
    EXPECT_EQ(rig.device->SheetsOnTray(), 1);

    // In the U-turn path it adjusts.
    rig.device->SetFlapperUTurn(true);
    rig.Errors(0, 0, 0.004);
    rig.scanner->ScaleRateAdjustment();
    ExpectCancelled(rig, 0.004);
    EXPECT_TRUE(rig.TakeBoxes().empty());
}

TEST(ScaleRateAdjustment, AMissingEjectSignalIsToldAndTheAdjustmentGoesOn)
{
    PaperRig rig;
    Prime(rig);
    rig.SetRegist(0, 0);
    rig.Errors(0, 0, -0.005);
    rig.device->SetEjectSignalLost(true);
    rig.device->AddSheet(vscanner::Sheet::ScaleRate());
    // Prime and SetRegist talk to the device too; counting from here keeps their commands out of
    // the tally below.
    const std::size_t before = rig.target.Count();
    rig.scanner->ScaleRateAdjustment();
    EXPECT_EQ(rig.TakeBoxes(), std::vector<std::string>{kNoEject});
    ExpectCancelled(rig, -0.005);
    // The eject state was asked 101 times.
    int asked = 0;
    const auto sent = rig.target.Sent();
    // The eject query is recognised by its command block: ten bytes, opcode 0x28, with 0xA1 in
    // byte 2. The conditions joined by && are evaluated before the ?:, so each matching command
    // adds one.
    for (std::size_t i = before; i < sent.size(); ++i)
        asked += sent[i].cdb.size() == 10 && sent[i].cdb[0] == 0x28 && sent[i].cdb[2] == 0xA1 ? 1 : 0;
    EXPECT_EQ(asked, 101);
}

TEST(ScaleRateAdjustment, EdgeSearchSettingsThatReadOutsideTheColumnAreRefusedBeforeAnythingChanges)
{
    // The span may not be larger than the start line, or the search would reach above row 0: start
    // 4 with span 5 gives -1. Cases that leave out the start line use its default of 30, which is
    // why a span of 31 is refused.
    const struct {
        const char* lines;
        const char* key;
    } cases[] = {{"EdgeSearchStartLine=-1\n", "EdgeSearchStartLine"},
                 {"EdgeSearchSpanLine=0\n", "EdgeSearchSpanLine"},
                 {"EdgeSearchSpanLine=-3\n", "EdgeSearchSpanLine"},
                 {"EdgeSearchStartLine=4\nEdgeSearchSpanLine=5\n", "EdgeSearchSpanLine"},
                 {"EdgeSearchSpanLine=31\n", "EdgeSearchSpanLine"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        PaperRig rig;
        Prime(rig);
        rig.device->AddSheet(vscanner::Sheet::ScaleRate());
        rig.ScaleSettings(c.lines);
        // Bad settings are reported by a thrown error that names the key, not by a message box.
        // Scales and tray must be untouched afterwards.
        const auto error = CatchCmdError([&] { rig.scanner->ScaleRateAdjustment(); });
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->GetMessageText().find(c.key), std::string::npos) << error->GetMessageText();
        EXPECT_EQ(rig.scanner->GetFactoryScale(), kOldFactory);
        EXPECT_EQ(rig.scanner->GetUserScale(), kOldUser);
        EXPECT_EQ(rig.device->SheetsOnTray(), 1);
    }
}

TEST(ScaleAdjustSettings, DefaultsAndTheFilesOwnValues)
{
    PaperRig rig;
    // Nothing writes none.ini, so these are the built-in defaults.
    ScaleAdjustSettings s = ReadScaleAdjustSettings(rig.folder / "none.ini");
    EXPECT_EQ(s.type, 1);
    EXPECT_EQ(s.slice, 50);
    EXPECT_EQ(s.start, 30);
    EXPECT_EQ(s.end, 50);
    EXPECT_EQ(s.span, 2);
    EXPECT_DOUBLE_EQ(s.targetMm, 277.5);
    rig.ScaleSettings("EdgeSearchType=0\nEdgeSearchSlice=35x\nEdgeSearchStartLine=12\nEdgeSearchSpanLine=3\n"
                      "EdgeSearchEndLine=abc\nMesurementLength=297.25\n");
    s = ReadScaleAdjustSettings(rig.folder / "korvotool.ini");
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.slice, 35);
    EXPECT_EQ(s.start, 12);
    EXPECT_EQ(s.end, 0);
    EXPECT_EQ(s.span, 3);
    EXPECT_DOUBLE_EQ(s.targetMm, 297.25);
}

TEST(ScaleRate, TheRatioBoundsAndTheLengthUsed)
{
    EXPECT_EQ(FactoryScaleFor(1.0), 0x8000);
    // Both bounds are accepted, and the product with 32768 is cut, not rounded: 0.99 gives
    // 32440.32 and 1.01 gives 33095.68, stored as 32440 and 33095.
    EXPECT_EQ(FactoryScaleFor(0.99), 32440);
    EXPECT_EQ(FactoryScaleFor(1.01), 33095);
    EXPECT_EQ(FactoryScaleFor(0.9899), std::nullopt);
    EXPECT_EQ(FactoryScaleFor(1.0101), std::nullopt);
    // NaN makes both "below 0.99" and "above 1.01" false, so a range check built from those two
    // tests alone would let it through.
    EXPECT_EQ(FactoryScaleFor(std::nan("")), std::nullopt);
    // 3300 right and 3302 left lines at 300 dpi: 3300 used, 279.4 mm, ratio 0.99320.
    const std::int32_t lines = UsedLength(3300, 3302);
    EXPECT_EQ(lines, 3300);
    const double measured = lines * 25.4 / 300;
    EXPECT_NEAR(measured, 279.4, 1e-9);
    EXPECT_NEAR(277.5 / measured, 0.99320, 1e-5);
    // 0.99320 * 32768 = 32545.17, cut to 32545.
    EXPECT_EQ(FactoryScaleFor(277.5 / measured), 32545);
    // A sheet measured at exactly 277.5 mm.
    EXPECT_EQ(FactoryScaleFor(277.5 / (3277.5 * 25.4 / 300)), 0x8000);
    // A negative length loses to any other.
    EXPECT_EQ(UsedLength(-5, 3300), 3300);
    EXPECT_EQ(UsedLength(3300, -5), 3300);
    // With two negative lengths the smaller is still returned, so the result can be negative.
    EXPECT_EQ(UsedLength(-5, -7), -7);
}

TEST(ScaleRateAdjustment, EveryFailureOnTheWayPutsBackTheFactoryScale)
{
    // A short sheet with its length in the settings keeps the pages small.
    PaperRig rig(Model::QF7410A, SensorLayout::A, false);
    rig.ScaleSettings("MesurementLength=42.3333\n");  // 1000 dots
    rig.SetRegist(120, -80);
    rig.Errors(0, 0, 0.002);
    Prime(rig);
    rig.device->AddSheet(ScaleSheet(1000));
    const std::size_t before = rig.target.Count();
    rig.scanner->ScaleRateAdjustment();
    const int commands = static_cast<int>(rig.target.Count() - before);
    ASSERT_GT(commands, 20);
    // The rig was built with noise off, so later runs on an equal sheet must repeat this value
    // exactly; the loop below relies on it.
    const std::uint16_t measured = rig.scanner->GetFactoryScale();
    // The tolerance is wider than in ExpectCancelled because 1000 dots are only 500 lines at 300
    // dpi, where one line is already 0.002 of the length.
    EXPECT_NEAR(measured / Implied(0.002), 1.0, 0.003);

    int failed = 0;
    // Replays the run once for each command it sends, failing the k-th. This covers a fault at
    // every step without the test knowing the sequence.
    for (int k = 1; k <= commands; ++k) {
        SCOPED_TRACE("command " + std::to_string(k) + " of " + std::to_string(commands) + " fails");
        rig.device->ClearFaults();
        rig.device->ClearJam();
        rig.scanner->SetFactoryScale(kOldFactory);
        // A run that failed before feeding leaves its sheet on the tray, so one is added only when
        // the tray is empty.
        if (rig.device->SheetsOnTray() == 0)
            rig.device->AddSheet(ScaleSheet(1000));
        rig.device->FailCommandNumber(k, {0x0B, 0x47, 0x00});
        const auto error = CatchCmdError([&] { rig.scanner->ScaleRateAdjustment(); });
        rig.device->ClearFaults();
        if (error) {
            ++failed;
            EXPECT_TRUE(error->Matches(0x0B, 0x47, 0x00)) << error->what();
            // The injected sense data must reach the caller unchanged, and the neutral scale used
            // while measuring must not be left behind.
            EXPECT_EQ(rig.scanner->GetFactoryScale(), kOldFactory);
        } else {
            // The sequence may carry on after losing certain commands; then the result must equal
            // that of the clean run, not merely come close.
            EXPECT_EQ(rig.scanner->GetFactoryScale(), measured);
        }
        EXPECT_FALSE(rig.scanner->IsPipelineBusy());
        rig.TakeBoxes();
    }
    // At most four commands may be lost without an error.
    EXPECT_GT(failed, commands - 5);

    // A jam in the middle of the page; a tray without a sheet; and a factory scale of 0,
    // which is not put back (the neutral one stays).
    rig.device->ClearJam();
    rig.scanner->SetFactoryScale(kOldFactory);
    rig.device->AddSheet(ScaleSheet(1000));
    vscanner::ImageFaults jam;
    jam.jamAtRead = 2;
    rig.device->SetImageFaults(jam);
    auto error = CatchCmdError([&] { rig.scanner->ScaleRateAdjustment(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->Matches(3, 0x80, 0x00)) << error->what();
    rig.device->ClearFaults();
    rig.device->ClearJam();
    EXPECT_EQ(rig.scanner->GetFactoryScale(), kOldFactory);

    rig.device->SetSheetsOnTray(0);
    error = CatchCmdError([&] { rig.scanner->ScaleRateAdjustment(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->Matches(3, 0x3A, 0x00)) << error->what();
    EXPECT_EQ(rig.scanner->GetFactoryScale(), kOldFactory);

    // The tray is still empty, so this run fails as the one before did; only the scale it started
    // from differs.
    rig.scanner->SetFactoryScale(0);
    error = CatchCmdError([&] { rig.scanner->ScaleRateAdjustment(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(rig.scanner->GetFactoryScale(), 0x8000);
}

// --- the one-sheet scan ------------------------------------------------------------------

// The same scene on both faces: dark, white from 1000 dots, dark again from 1600.
vscanner::Sheet TwoFacedSheet()
{
    vscanner::Sheet s;
    s.name = "two-faced";
    s.length = 2400;
    for (auto& side : s.sides)
        side.bands = {vscanner::SceneBand{0, {0.06f, 0.06f, 0.06f}}, vscanner::SceneBand{1000, {0.9f, 0.9f, 0.9f}},
                      vscanner::SceneBand{1600, {0.06f, 0.06f, 0.06f}}};
    return s;
}

// Edge positions in image rows, as the searches return them. The tests compare them between the
// two sides and between reading distances.
struct SideEdges {
    int height = 0, leading = 0, dark = 0, trailing = 0;
};

SideEdges EdgesOf(const CImage& image, std::int32_t x)
{
    SideEdges e;
    CByteColumn c;
    EXPECT_TRUE(ExtractColumn(image, c, x));
    e.height = static_cast<int>(c.size());
    e.leading = SearchTopEdge(c, kEdgeDarkerInside, 20, 2, 2);
    // The white band's end, 1600 dots in: the first fall after the white band's start.
    const std::int32_t whiteStart = SearchTopEdge(c, kEdgeBrighterInside, 20, 2, 2);
    // The sheet's own leading edge is also a fall to dark, so the search runs on a copy of the
    // column from the white band on. Its result counts from that cut, and adding whiteStart turns
    // it back into an image row.
    e.dark = whiteStart + SearchTopEdge(CByteColumn(c.begin() + whiteStart, c.end()), kEdgeDarkerInside, 20, 2, 2);
    e.trailing = SearchBtmEdge(c, kEdgeDarkerInside, 20, 2, 2);
    return e;
}

TEST(ScanPaper, TheBackRowsShowTheFrontRowsPlaceWhicheverSideReadsFirst)
{
    std::map<int, SideEdges> frontOf;
    for (const int micrometres : {1524, 0, -1524}) {  // 18 lines at 300 dpi
        SCOPED_TRACE("distance " + std::to_string(micrometres) + " um");
        PaperRig rig;
        rig.SetDistance(micrometres);
        // 60 lines after the sheet and 40 before it. The trailing margin exceeds the 18 lines lost
        // to the reading distance, so the sheet's end stays on the page.
        rig.SetRegist(2 * 60, -2 * 40);
        rig.device->AddSheet(TwoFacedSheet());
        CScanner& s = *rig.scanner;
        s.duplex = 1;
        s.scanSource = 0x10;
        s.SetResolution(300, 300);
        CImage front, back;
        s.ScanPaper(front, back, 0, 0, 2544, -1, 300, 300, true, true);
        ASSERT_EQ(front.GetHeight(), back.GetHeight());
        EXPECT_EQ(front.GetWidth(), 2548);
        EXPECT_EQ(back.GetWidth(), 2548);
        const SideEdges f = EdgesOf(front, 400), b = EdgesOf(back, 400);
        // At -1524 um the front loses its first 18 rows, which puts the leading edge near row 22;
        // the comparison after the loop covers that case.
        if (micrometres >= 0) {
            EXPECT_NEAR(f.leading, 40, 1);  // 80 dots of margin
        }
        EXPECT_NEAR(b.leading, f.leading, 1);
        EXPECT_NEAR(b.dark, f.dark, 1);
        EXPECT_NEAR(b.trailing, f.trailing, 1);
        // The dark edge lies 1600 dots, or 800 lines, into the sheet. The difference does not
        // depend on the margin or on rows dropped at the top.
        EXPECT_NEAR(f.dark - f.leading, 800, 1);
        frontOf[micrometres] = f;
        EXPECT_FALSE(s.IsPipelineBusy());
    }
    // Both images lose the distance's lines; where the front reads second its rows move up.
    EXPECT_EQ(frontOf[1524].height, frontOf[0].height - 18);
    EXPECT_EQ(frontOf[-1524].height, frontOf[0].height - 18);
    // When the back reads second, the front loses rows at its end only, so its leading edge does
    // not move.
    EXPECT_EQ(frontOf[1524].leading, frontOf[0].leading);
    EXPECT_EQ(frontOf[-1524].leading, frontOf[0].leading - 18);
}

TEST(ScanPaper, ASimplexScanFillsOnlyTheFrontImage)
{
    PaperRig rig;
    rig.SetRegist(2 * 60, -2 * 40);
    rig.device->AddSheet(TwoFacedSheet());
    CScanner& s = *rig.scanner;
    s.duplex = 0;
    s.SetResolution(300, 300);
    CImage front, back;
    s.ScanPaper(front, back, 0, 0, 2544, -1, 300, 300, true, false);
    // No back image is made, and the front still gets the same crop from 2544 to 2548 columns as
    // in a duplex scan.
    EXPECT_EQ(back.GetHeight(), 0);
    EXPECT_EQ(front.GetWidth(), 2548);
    const SideEdges f = EdgesOf(front, 400);
    EXPECT_NEAR(f.leading, 40, 1);
    EXPECT_NEAR(f.dark - f.leading, 800, 1);
}

} // namespace
