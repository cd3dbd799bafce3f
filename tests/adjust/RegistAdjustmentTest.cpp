// The registration, double-feed and feed sensor adjustments against a virtual scanner whose
// leading and trailing registration errors, double-feed receiver and tray sensor are known.
#include "PaperRig.h"

#include "adjust/EdgeSearch.h"
#include "link/CmdError.h"
#include "pipeline/core/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using adjusttest::Model;
using adjusttest::PaperRig;
using adjusttest::RegistrationSheet;
using adjusttest::SensorLayout;

constexpr std::int32_t kSheet = 2400;  // dots: a short registration sheet keeps the pages small

const char* const kOverOn =
    "Regist adjustment failed!\nOver limitation regist on value.\nIf you already set [DebugRegistAdjust] registory "
    "key in [Scanner] entry, please check DebugAdjust.bmp in temp folder.";
const char* const kOverOff =
    "Regist adjustment failed!\nOver limitation  regist off value.\n If you already set [DebugRegistAdjust] "
    "registory key in [Scanner] entry, please check DebugAdjust.bmp in temp folder.";

// A full-length page of the next sheet with the registration the device now holds: it must
// start and end at the sheet's edges within a line at 300 dpi, two at 600 dpi. The sheet is
// dark in its leading half and white in its trailing half, the path's background between.
void ExpectPageOnTheSheet(PaperRig& rig, int dpi)
{
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    CScanner& s = *rig.scanner;
    s.SetResolution(static_cast<std::uint16_t>(dpi), static_cast<std::uint16_t>(dpi));
    s.duplex = 0;
    s.scanOptionFlag = 1;
    CImage page;
    s.ScanPage(page);
    CByteColumn column;
    ASSERT_TRUE(ExtractColumn(page, column, s.GetFullWidth() / 6));
    const int n = static_cast<int>(column.size());
    const int tolerance = dpi / 300;
    EXPECT_NEAR(n, kSheet * dpi / 600, tolerance);
    ASSERT_GT(n, 100);
    const int dark = column[static_cast<std::size_t>(n / 4)], white = column[static_cast<std::size_t>(3 * n / 4)];
    ASSERT_GT(white - dark, 60);
    // The background lies far from both: more lines of it at either end would show.
    EXPECT_NEAR(column[static_cast<std::size_t>(tolerance)], dark, 12) << "the page starts before the sheet";
    EXPECT_NEAR(column[static_cast<std::size_t>(n - 1 - tolerance)], white, 12) << "the page ends after the sheet";
}

TEST(RegistAdjustment, StoredValuesMakeTheNextPageStartAndEndAtTheSheetsEdges)
{
    // Leading and trailing errors in 600-dpi dots across what the searches can see: from
    // -MaxRegist (100 dots at 300 dpi) to where fewer than 6 lines precede the sheet.
    const struct {
        int lead, trail;
    } cases[] = {{-100, 88}, {-70, -100}, {-31, 41}, {0, 0}, {25, -50}, {60, 15}, {80, 3}, {88, -21}, {13, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE("lead " + std::to_string(c.lead) + ", trail " + std::to_string(c.trail));
        PaperRig rig;
        rig.SetRegist(30, -30);
        rig.Errors(c.lead, c.trail);
        for (int sheet = 0; sheet < 3; ++sheet)
            rig.device->AddSheet(RegistrationSheet(kSheet));
        rig.scanner->RegistAdjustment();
        // (Off, -On) cancels the unit's errors within one line at 300 dpi.
        const auto [off, negOn] = rig.Regist();
        if (c.lead == 80) {  // the sheet 10 lines into the page: On = 100 - 20
            EXPECT_EQ(-negOn, 80);
        }
        EXPECT_NEAR(off, c.trail, 2);
        EXPECT_NEAR(-negOn, c.lead, 2);
        ExpectPageOnTheSheet(rig, 300);
        ExpectPageOnTheSheet(rig, 600);
        EXPECT_TRUE(rig.TakeBoxes().empty());
    }
}

TEST(RegistAdjustment, ErrorsBeyondTheLimitAreRefusedAndTheOldValuesStay)
{
    const struct {
        int lead, trail;
        const char* message;
    } cases[] = {{-120, 0, kOverOn},
                 {0, -120, kOverOff},
                 {-130, -130, kOverOn},
                 // Edges the searches cannot see: nothing measured is nothing stored.
                 {100, 0, kOverOn},
                 {0, 100, kOverOff}};
    for (const auto& c : cases) {
        SCOPED_TRACE("lead " + std::to_string(c.lead) + ", trail " + std::to_string(c.trail));
        PaperRig rig;
        rig.SetRegist(30, -30);
        rig.Errors(c.lead, c.trail);
        rig.device->AddSheet(RegistrationSheet(kSheet));
        const auto error = CatchCmdError([&] { rig.scanner->RegistAdjustment(); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->GetMessageText(), c.message);
        EXPECT_EQ(rig.Regist(), std::make_pair(30, -30));
    }
}

TEST(RegistAdjustment, EveryFailureOnTheWayLeavesTheOldValues)
{
    PaperRig rig(Model::QF7410A, SensorLayout::A, false);
    rig.Errors(40, -40);
    // The sequence of a clean run.
    rig.SetRegist(30, -30);
    rig.device->AddSheet(RegistrationSheet(kSheet));
    const std::size_t before = rig.target.Count();
    rig.scanner->RegistAdjustment();
    const int commands = static_cast<int>(rig.target.Count() - before);
    ASSERT_GT(commands, 20);
    ASSERT_NE(rig.Regist(), std::make_pair(30, -30));

    int failed = 0;
    for (int k = 1; k <= commands; ++k) {
        SCOPED_TRACE("command " + std::to_string(k) + " of " + std::to_string(commands) + " fails");
        rig.device->ClearFaults();
        rig.device->ClearJam();
        rig.SetRegist(30, -30);
        if (rig.device->SheetsOnTray() == 0)
            rig.device->AddSheet(RegistrationSheet(kSheet));
        rig.device->FailCommandNumber(k, {0x0B, 0x47, 0x00});
        const auto error = CatchCmdError([&] { rig.scanner->RegistAdjustment(); });
        rig.device->ClearFaults();
        if (error) {
            ++failed;
            EXPECT_TRUE(error->Matches(0x0B, 0x47, 0x00)) << error->what();
            EXPECT_EQ(rig.Regist(), std::make_pair(30, -30));
        } else {
            // A command the sequence may lose (the scan-mode flag's clearing): it measured.
            EXPECT_NEAR(rig.Regist().first, -40, 2);
        }
        EXPECT_FALSE(rig.scanner->IsPipelineBusy());
    }
    EXPECT_GT(failed, commands - 5);

    // A jam in the middle of the page, and a tray without a sheet.
    rig.device->ClearJam();
    rig.SetRegist(30, -30);
    rig.device->AddSheet(RegistrationSheet(kSheet));
    vscanner::ImageFaults jam;
    jam.jamAtRead = 2;
    rig.device->SetImageFaults(jam);
    auto error = CatchCmdError([&] { rig.scanner->RegistAdjustment(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->Matches(3, 0x80, 0x00)) << error->what();
    rig.device->ClearFaults();
    rig.device->ClearJam();
    EXPECT_EQ(rig.Regist(), std::make_pair(30, -30));

    rig.device->SetSheetsOnTray(0);
    error = CatchCmdError([&] { rig.scanner->RegistAdjustment(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->Matches(3, 0x3A, 0x00)) << error->what();
    EXPECT_EQ(rig.Regist(), std::make_pair(30, -30));
}

// The detection data block's words as the device holds them.
std::array<int, 4> DfdWords(CScanner& s)
{
    CMsgBuffer data;
    s.ReadDfdData(data);
    return {data.GetWord(0), data.GetWord(2), data.GetWord(4), data.GetWord(6)};
}

TEST(DFDAdjustment, TheTargetFollowsTheReceiversLevelCorrectedByTheAverage)
{
    // The receiver reads 107 x sensitivity with the factory word (107 x 150); the average AD
    // of the paper is pinned. Revision = (96 - average) / 2 toward zero; coefficient = level +
    // revision; target = 96 x coefficient / 107.
    const struct {
        double sensitivity;
        int average;
        int coefficient;
    } cases[] = {{1.0, 96, 107}, {1.0, 90, 110}, {1.0, 101, 105}, {0.8, 96, 86}, {1.25, 80, 142}, {1.25, 97, 134}};
    for (const auto& c : cases) {
        SCOPED_TRACE("sensitivity " + std::to_string(c.sensitivity) + ", average " + std::to_string(c.average));
        PaperRig rig;
        rig.SetRegist(30, -30);
        CMsgBuffer data;
        rig.scanner->ReadDfdData(data);
        data.SetWord(0, 1234);
        data.SetWord(4, 0x5A5A);
        rig.scanner->WriteDfdData(data);
        rig.device->SetDoubleFeedSensitivity(c.sensitivity);
        rig.device->SetSensorStatusByte(3, static_cast<std::uint8_t>(c.average));
        rig.device->AddSheet(RegistrationSheet(kSheet));
        rig.scanner->DFDAdjustment();
        const auto words = DfdWords(*rig.scanner);
        EXPECT_EQ(words[0], 0);
        EXPECT_EQ(words[1], 107 * 150);
        EXPECT_EQ(words[2], 0x5A5A);  // not this adjustment's
        EXPECT_EQ(words[3], 96 * c.coefficient / 107);
        EXPECT_EQ(rig.Regist(), std::make_pair(30, -30));  // the registration is not touched
        EXPECT_TRUE(rig.log.Has("Double Feed Detection Adjustment -->\n   Coefficient: " + std::to_string(c.coefficient) +
                                "\n  Target: " + std::to_string(96 * c.coefficient / 107) + "\n"));
    }
}

TEST(DFDAdjustment, WithoutAReceiveLightFactorNothingIsWritten)
{
    PaperRig rig;
    CMsgBuffer data;
    rig.scanner->ReadDfdData(data);
    data.SetWord(6, 77);
    rig.scanner->WriteDfdData(data);
    rig.scanner->Parameters().dfdReceiveLight.Set(0);
    rig.device->AddSheet(RegistrationSheet(kSheet));
    const auto error = CatchCmdError([&] { rig.scanner->DFDAdjustment(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->GetMessageText().find("DFD Default Receive Light"), std::string::npos);
    EXPECT_EQ(DfdWords(*rig.scanner)[3], 77);
}

TEST(DFDAdjustment, BothAtOnceAdjustRegistrationAndDetection)
{
    PaperRig rig;
    rig.Errors(20, -10);
    rig.device->SetDoubleFeedSensitivity(1.1);
    rig.device->SetSensorStatusByte(3, 96);
    rig.device->AddSheet(RegistrationSheet(kSheet));
    rig.scanner->RegistAndDFDAdjustment();
    EXPECT_NEAR(rig.Regist().first, -10, 2);
    EXPECT_NEAR(-rig.Regist().second, 20, 2);
    EXPECT_EQ(DfdWords(*rig.scanner)[3], 96 * 118 / 107);
    EXPECT_TRUE(rig.log.Has("Regist Adjustment and DFD Adjustment\n"));
}

TEST(FeedSensorAdjustment, TheReferenceIsTheMeanOfTenSamplesRoundedDown)
{
    const struct {
        std::vector<std::uint8_t> samples;
        int reference;
    } cases[] = {{{5, 5, 5, 5, 5, 5, 5, 5, 5, 6}, 5},
                 {{200, 201, 199, 200, 202, 200, 198, 200, 201, 200}, 200},
                 {{0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, 0},
                 {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, 255}};
    for (const auto& c : cases) {
        PaperRig rig;
        rig.scanner->SetFeedSensorReference(1111);
        rig.device->SetSensorStatusSequence(2, c.samples);
        rig.scanner->FeedSensorAdjustment();
        EXPECT_EQ(rig.scanner->GetFeedSensorReference(), c.reference);
        EXPECT_TRUE(rig.log.Has(" Set Initial Data----->\t" + std::to_string(c.reference) + "\n"));
        EXPECT_TRUE(rig.log.Has("\t\t\t\t10\t\t" + std::to_string(c.samples[9]) + "\n"));
        EXPECT_TRUE(rig.TakeBoxes().empty());
    }
}

TEST(FeedSensorAdjustment, AFailedSampleOrStoreIsToldAndStoresNothing)
{
    const char* const box = "Feed sensor adjust is error.\nMay be this scanner can not detect the paper on tray.\n"
                            "Please check the feed sensor.";
    for (const int function : {0x55, 0x4E}) {
        SCOPED_TRACE("function " + std::to_string(function));
        PaperRig rig;
        rig.scanner->SetFeedSensorReference(1111);
        rig.device->FailOpcode(0xFF, function, {0x04, 0x44, 0x00}, 1);
        rig.scanner->FeedSensorAdjustment();
        rig.device->ClearFaults();
        EXPECT_EQ(rig.scanner->GetFeedSensorReference(), 1111);
        EXPECT_EQ(rig.TakeBoxes(), std::vector<std::string>{box});
    }
}

} // namespace
