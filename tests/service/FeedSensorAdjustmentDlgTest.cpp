/*
 * Tests the dialog that edits the scanner's feed sensor reference, from the text typed to the
 * value stored afterwards. A test prepares the scanner, builds the dialog and passes Run a list of
 * steps, which the driver executes during DoModal. When a click brings up a message box, the next
 * step answers it with ExpectBox. Stored asks the scanner itself, so what was written can be told
 * from what the field shows.
 */
#include "PollRig.h"

#include "service/FeedSensorAdjustmentDlg.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace servicetest;
namespace automation = ui::automation;

namespace {

// ExpectBox compares the whole text, so a change of wording in the dialog has to be repeated here.
const char* const kRefused = "The value must be a number from 0 to 65535.";
const char* const kWriteFailed =
    "Feed sensor adjust is error.\nMay be this scanner can not detect the paper on tray.\nPlease check the feed sensor.";

// The test framework builds a new fixture for each test, so stored values and injected faults do
// not carry over.
struct FeedSensorTest : ::testing::Test {
    FeedSensorTest() : r(vscanner::Model::QFM845) {}

    std::uint16_t Stored() { return r.rig.scanner->GetFeedSensorReference(); }
    // The message box on top shows text; answered with OK.
    static void ExpectBox(const std::string& text)
    {
        // A failing ASSERT_NE leaves only this function: no box is answered, and the steps after
        // it still run.
        auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
        ASSERT_NE(box, nullptr) << "a message box must say why";
        EXPECT_EQ(box->Text(), text);
        EXPECT_EQ(automation::Answer(ui::IDOK), "");
    }
    // close is the button clicked after the steps. nullptr is for a test whose last step closes
    // the dialog itself, where a further click would find no dialog.
    void Run(CFeedSensorAdjustmentDlg& dlg, std::vector<std::function<void()>> steps, const char* close = "&Close")
    {
        ASSERT_TRUE(r.rig.connected);
        for (auto& s : steps)
            r.rig.driver.Then(s);
        if (close)
            r.rig.driver.Then([close] { EXPECT_EQ(automation::Click(close), ""); });
        EXPECT_EQ(dlg.DoModal(), ui::IDOK);
        EXPECT_EQ(r.rig.driver.Left(), 0u);
        EXPECT_TRUE(PollRig::Wm().Failures().empty());
    }

    PollRig r;
};

TEST_F(FeedSensorTest, OpensWithTheStoredReferenceAndTheSensorsValueInTheHiddenField)
{
    // Two different numbers, so that a mix-up of the two fields would show.
    r.rig.scanner->SetFeedSensorReference(1234);
    r.rig.device->SetFeedSensorValue(2345);
    CFeedSensorAdjustmentDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(PollRig::Read("1212"), "1234");
        EXPECT_EQ(PollRig::Read("1167"), "2345");
        EXPECT_FALSE(dlg.Item(1167).Visible());
    }});
}

TEST_F(FeedSensorTest, ReadErrorsAtTheStartShowZero)
{
    // Not 0, so a 0 in field 1212 has to come from the failed read. Written before the faults are
    // set.
    r.rig.scanner->SetFeedSensorReference(1234);
    r.rig.device->FailOpcode(0xFF, 0x4D, vscanner::sense::kPaperJam, 1);
    r.rig.device->FailOpcode(0xFF, 0x4F, vscanner::sense::kPaperJam, 1);
    CFeedSensorAdjustmentDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(PollRig::Read("1212"), "0");
        EXPECT_EQ(PollRig::Read("1167"), "0");
        EXPECT_EQ(PollRig::Wm().ActiveDialog(), &dlg) << "no message";
    }});
}

TEST_F(FeedSensorTest, OnlyAWholeNumberFromZeroTo65535IsWritten)
{
    struct Case {
        const char* typed;
        std::optional<std::uint16_t> written; // nothing: refused
    };
    // Blanks around a number and zeros in front of it are accepted; a sign, a prefix or a fraction
    // is not. Length alone does not decide: 000042 gives 42, while the long row of zeros before
    // 70000 still leads to a value above 65535.
    const Case cases[] = {
        {"", std::nullopt},                      // empty
        {"   ", std::nullopt},                   // blanks only
        {"123456789012345678901", std::nullopt}, // too long for any integer
        {"00000000000000000070000", std::nullopt},
        {"abc", std::nullopt},                   // not a number
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
        {"70000", std::nullopt},                 // out of range
        {"65536", std::nullopt},
        {"-1", std::nullopt},                    // negative
        {"+5", std::nullopt},
        {"0", 0},
        {"65535", 65535},
        {" 2000 ", 2000},
        {"000042", 42},
    };
    r.rig.scanner->SetFeedSensorReference(777);
    CFeedSensorAdjustmentDlg dlg;
    std::vector<std::function<void()>> steps;
    for (const Case& c : cases) {
        // A refused value takes three steps, because the box has to be answered between the click
        // and the look at the field; an accepted one takes a single step.
        steps.push_back([&, c] {
            SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
            const std::uint16_t before = Stored();
            EXPECT_EQ(automation::Type("1212", c.typed), "");
            EXPECT_EQ(automation::Click("&Set"), "");
            if (c.written) {
                EXPECT_EQ(PollRig::Wm().ActiveDialog(), &dlg) << "no message";
                EXPECT_EQ(Stored(), *c.written);
                EXPECT_EQ(PollRig::Read("1212"), std::to_string(*c.written));
            }
            // Calling the parser directly tells a wrong rule in it from a wrong reaction of the
            // dialog.
            EXPECT_EQ(CFeedSensorAdjustmentDlg::ParseReference(c.typed), c.written);
            if (!c.written) {
                EXPECT_EQ(Stored(), before) << "nothing is sent";
            }
        });
        if (!c.written)
            steps.push_back([&, c] {
                SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
                ExpectBox(kRefused);
            });
        if (!c.written)
            steps.push_back([&] {
                // The refused cases come before the accepted ones, so this is the 777 set at the
                // start each time.
                EXPECT_EQ(PollRig::Read("1212"), std::to_string(Stored())) << "the field shows the stored value";
            });
    }
    Run(dlg, steps);
}

TEST_F(FeedSensorTest, EscapeAndTheCloseBoxSetTheValueAndEnterCloses)
{
    CFeedSensorAdjustmentDlg dlg;
    Run(
        dlg,
        {[&] {
             EXPECT_EQ(automation::Type("1212", "3000"), "");
             EXPECT_EQ(automation::PressKey(ui::Key::Escape), "");
             EXPECT_EQ(PollRig::Wm().ActiveDialog(), &dlg) << "Escape leaves the dialog open";
             EXPECT_EQ(Stored(), 3000);
             EXPECT_EQ(automation::Type("1212", "3100"), "");
             EXPECT_EQ(automation::CloseWindow(), "");
             EXPECT_EQ(PollRig::Wm().ActiveDialog(), &dlg) << "the close box leaves the dialog open";
             EXPECT_EQ(Stored(), 3100);
             // Typed but not set, so that Enter has a value it could wrongly write.
             EXPECT_EQ(automation::Type("1212", "3200"), "");
         },
         [] { EXPECT_EQ(automation::PressKey(ui::Key::Enter, "1212"), ""); }},
        nullptr);
    EXPECT_EQ(Stored(), 3100) << "Enter closes without writing";
}

TEST_F(FeedSensorTest, AWriteErrorIsReportedAndTheFieldShowsTheValueReadBack)
{
    r.rig.scanner->SetFeedSensorReference(500);
    CFeedSensorAdjustmentDlg dlg;
    Run(dlg, {[&] {
                  // Fails one write; reading still works, which is how the field gets back to 500.
                  r.rig.device->FailOpcode(0xFF, 0x4E, vscanner::sense::kPaperJam, 1);
                  EXPECT_EQ(automation::Type("1212", "600"), "");
                  EXPECT_EQ(automation::Click("&Set"), "");
              },
              [&] { ExpectBox(kWriteFailed); },
              [&] {
                  EXPECT_EQ(Stored(), 500);
                  EXPECT_EQ(PollRig::Read("1212"), "500");
              }});
}

} // namespace
