/*
 * Runs CCountersDlg against a virtual scanner and checks which counters it shows, to whom, and
 * which bytes it writes. The usual path is to seed the service page, open the dialog, type and
 * click in queued steps, close it, and compare the device's whole page with the seed plus the
 * expected changes. The order matters: a step that raises an error box must be followed by one
 * that answers it, and a fault has to be armed after any read that should still succeed. The
 * user's role decides whether the replacement and roller feed rows are visible and written.
 */
#include "ServiceRig.h"

#include "cdb/ServiceData.h"
#include "service/CountersDlg.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace servicetest;
namespace automation = ui::automation;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each count field and the page offset it shows.
const std::map<int, std::size_t> kFieldOf = {{1253, 4},  {1140, 32}, {1141, 36}, {1142, 40},
                                             {1144, 68}, {1145, 76}, {1146, 84}, {1147, 28}};

// The controls of the three replacement rows and the roller feed row, including their edits 1144
// to 1147. A control added to one of these rows belongs here too, or its visibility goes
// unchecked.
constexpr int kAdminRowControls[] = {11, 1058, 1147, 7, 1055, 1144, 1330, 8, 1056, 1145, 1331, 9, 1057, 1146, 1332};

// A page whose bytes all differ from zero and from their neighbours, with known counters:
// the roller feed count (5) is below the first replacement count (7).
CServiceData SeededPage()
{
    CServiceData page;
    // The final OR with 1 makes each byte odd and so never zero. The first bytes are 0x11, 0x19,
    // 0x1F and 0x27; neighbours differ by 6 or 8, so a write shifted by one byte shows up.
    for (std::size_t i = 0; i < page.GetSize(); ++i)
        page.SetByte(i, static_cast<std::uint8_t>(0x11 + i * 7) | 1);
    page.SetTotalCount(123456);
    page.SetJamCount(1, 1);
    page.SetJamCount(2, 22);
    page.SetJamCount(3, 333);
    page.SetRollerFeedCount(5);
    page.SetReplacementCount(1, 7);
    page.SetReplacementCount(2, 8);
    // Above 2147483647, so a counter handled as a signed 32-bit number would come out negative.
    page.SetReplacementCount(3, 4000000000u);
    return page;
}

// Shared frame for the tests that open the dialog, act and close it with its own button. Tests
// that need another ending, or that have the first read fail, queue their steps themselves.
struct CountersTest : ::testing::Test {
    // Seeds the scanner's page, opens the dialog, runs the steps while it is open and closes it.
    // With an error text, the steps end with a click that must show it in a message box.
    void Run(ServiceRig& rig, const CServiceData& seed, std::function<void(CCountersDlg&)> steps,
             const char* errorShown = nullptr, std::function<void(CCountersDlg&)> after = {})
    {
        // A failed ASSERT leaves only this function; the calling test goes on with its own checks.
        ASSERT_TRUE(rig.connected);
        rig.scanner->WriteServicePage(seed);
        CCountersDlg dlg;
        // The steps are queued here and run inside DoModal below, in this order: steps, error box,
        // after, close. The references they capture stay valid because DoModal returns before this
        // function does.
        rig.driver.Then([&] { steps(dlg); });
        if (errorShown)
            rig.driver.Then([&] { ExpectErrorBox(errorShown); });
        if (after)
            rig.driver.Then([&] { after(dlg); });
        // Also proves that the dialog is still open: if a step had ended it, this click would find
        // no button.
        rig.driver.Then([] { EXPECT_EQ(automation::Click("&Close"), ""); });
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        // No step may be left over; one that never ran would otherwise pass unnoticed.
        EXPECT_EQ(rig.driver.Left(), 0u);
        EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());
    }
    // Asks the device directly, not through the dialog or the scanner connection, so it shows what
    // was really stored.
    Bytes DevicePage(ServiceRig& rig) { return rig.device->ServicePage(0); }
    static void ExpectErrorBox(const std::string& text)
    {
        auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
        ASSERT_NE(box, nullptr) << "the failure must be shown";
        // Passes the expected text along with the answer, so a box with another message makes the
        // call return an error.
        EXPECT_EQ(automation::Answer(ui::IDOK, &text), "");
    }
};

TEST_F(CountersTest, ShowsTheCountersAndTheAdministratorRowsOnlyToTheAdministrator)
{
    for (UserRole role : {kRoleService, kRoleFactory, kRoleAdmin}) {
        SCOPED_TRACE(role);
        ServiceRig rig(role);
        Run(rig, SeededPage(), [&](CCountersDlg& dlg) {
            // The roller feed field starts empty although the count is 5, unlike the others, which
            // show their value.
            const std::map<int, std::string> shown = {
                {1253, "123456"}, {1140, "1"}, {1141, "22"}, {1142, "333"}, {1144, "7"},
                {1145, "8"}, {1146, "4000000000"}, {1147, ""},
                {1310, "4294967294"}, // 5 - 7 as an unsigned 32-bit difference
            };
            for (const auto& [id, text] : shown)
                EXPECT_EQ(dlg.GetDlgItemText(id), text) << id;
            // The up-downs stop at 2147483647, but the fields do not: 1146 shows 4000000000 above.
            for (int spin : {1048, 1049, 1050, 1051, 1055, 1056, 1057}) {
                EXPECT_EQ(dlg.Item(spin).Min(), 0) << spin;
                EXPECT_EQ(dlg.Item(spin).Max(), 2147483647) << spin;
            }
            for (int id : kAdminRowControls) {
                EXPECT_EQ(dlg.Item(id).Visible(), role == kRoleAdmin) << id;
                EXPECT_EQ(dlg.Item(id).Enabled(), role == kRoleAdmin) << id;
            }
        });
    }
}

TEST_F(CountersTest, UnreadablePageShowsZeroEverywhere)
{
    ServiceRig rig(kRoleAdmin);
    ASSERT_TRUE(rig.connected);
    rig.scanner->WriteServicePage(SeededPage());
    // Armed after the seed is written and for one command only, so it hits the read the dialog
    // makes when it opens.
    rig.device->FailOpcode(0x28, 0x8C, vscanner::sense::kCoverOpen, 1);
    CCountersDlg dlg;
    rig.driver.Then([&] {
        // The zeros stand for a failed read, not for counters: the seeded values are nonzero.
        // Field 1147 stays empty here too.
        for (int id : {1253, 1140, 1141, 1142, 1144, 1145, 1146, 1310})
            EXPECT_EQ(dlg.GetDlgItemText(id), "0") << id;
        EXPECT_EQ(dlg.GetDlgItemText(1147), "");
        dlg.EndDialog(ui::IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(DevicePage(rig), SeededPage().Bytes()); // nothing was written
}

// Each case types into the edits, presses one button, and names the fields the scanner
// must then hold; every other byte of the page keeps its value.
struct SetCase {
    const char* name;
    UserRole role;
    // Makes the read on opening fail, so the fields show 0 instead of the counters.
    bool failFirstRead;
    std::map<int, std::string> typed;
    std::map<int, int> spins; // up-down id -> steps, after typing
    int button;
    // Page offset to the 32-bit value expected there.
    std::map<std::size_t, std::uint32_t> expected;
    const char* reported = nullptr; // the fields that are not numbers, as the message box lists them
};

TEST_F(CountersTest, SetWritesTheChosenRowsAndKeepsTheRestOfThePage)
{
    // Every field gets a different number, so a value written to the wrong row cannot be mistaken
    // for the right one.
    const std::map<int, std::string> allTyped = {{1253, "1000"}, {1140, "11"}, {1141, "12"}, {1142, "13"},
                                                 {1144, "14"},   {1145, "15"}, {1146, "16"}, {1147, "17"}};
    // In the case of bad edits, 4294967295 is the largest 32-bit value and is written, while
    // 4294967296 is one too many and is reported. Spaces around a number are accepted, so " 9 "
    // stores 9. An empty edit keeps its counter without being reported, and good rows are written
    // even though others are refused.
    const SetCase cases[] = {
        {"one row: Set(&U) writes only P01", kRoleAdmin, false, allTyped, {}, 3, {{32, 11}}},
        {"the roller feed row", kRoleAdmin, false, allTyped, {}, 11, {{28, 17}}},
        {"replacement 3", kRoleAdmin, false, allTyped, {}, 9, {{84, 16}}},
        {"&Set writes every row", kRoleAdmin, false, allTyped, {}, 6,
         {{4, 1000}, {32, 11}, {36, 12}, {40, 13}, {68, 14}, {76, 15}, {84, 16}, {28, 17}}},
        {"empty, non-numeric and too large edits keep their counters", kRoleAdmin, false,
         {{1253, ""}, {1140, "12a"}, {1141, "-3"}, {1142, "4294967296"}, {1144, "4294967295"}, {1145, " 9 "},
          {1146, "x"}, {1147, ""}},
         {}, 6, {{68, 4294967295u}, {76, 9}},
         "Not a number, not written:\n\"12a\"\n\"-3\"\n\"4294967296\"\n\"x\""},
        {"the up-down counts on from the typed value", kRoleService, false, {{1253, "41"}}, {{1048, 1}}, 1052,
         {{4, 42}}},
        // The hidden rows hold the values read and the roller feed edit is empty: the
        // scanner keeps its replacement and roller feed counts.
        {"&Set of a service user", kRoleService, false, {{1253, "5"}, {1140, "6"}}, {}, 6,
         {{4, 5}, {32, 6}, {36, 22}, {40, 333}}},
        // After a failed read every field shows 0; the hidden rows must not write theirs.
        {"&Set of a service user after a failed read", kRoleService, true, {}, {}, 6,
         {{4, 0}, {32, 0}, {36, 0}, {40, 0}}},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig(c.role);
        const CServiceData seed = SeededPage();
        ASSERT_TRUE(rig.connected);
        rig.scanner->WriteServicePage(seed);
        // The fault is used up when the dialog opens, so the read and write behind the button
        // succeed.
        if (c.failFirstRead)
            rig.device->FailOpcode(0x28, 0x8C, vscanner::sense::kCoverOpen, 1);
        CCountersDlg dlg;
        // Filled before the click and used in the later step, so it must live outside both
        // lambdas.
        std::map<int, std::string> typedNotNumbers;
        rig.driver.Then([&] {
            for (const auto& [id, text] : c.typed)
                EXPECT_EQ(automation::Type(std::to_string(id), text), "") << id;
            // Runs after the typing, because the up-down has to start from the typed text: 41 and
            // one step give 42.
            for (const auto& [id, steps] : c.spins)
                dlg.InputSpin(id, steps);
            // These four fields are the ones listed in the expected message. Their texts are taken
            // from the dialog, not from the case, so they are compared as the edit holds them.
            if (c.reported)
                for (int id : {1140, 1141, 1142, 1146})
                    typedNotNumbers[id] = dlg.GetDlgItemText(id);
            EXPECT_EQ(automation::Click(std::to_string(c.button)), "");
        });
        if (c.reported)
            rig.driver.Then([&] { ExpectErrorBox(c.reported); });
        rig.driver.Then([&] {
            // Every field shows what the scanner now holds, but a field that is not a number
            // keeps what was typed.
            CServiceData held = seed;
            for (const auto& [field, value] : c.expected)
                held.SetLong(field, value);
            // Rows that were not written are checked as well. After setting one row, the others
            // drop their typed values and show the scanner's, and 1147 is filled although it was
            // empty on opening.
            for (const auto& [id, field] : kFieldOf) {
                const auto typed = typedNotNumbers.find(id);
                EXPECT_EQ(dlg.GetDlgItemText(id),
                          typed != typedNotNumbers.end() ? typed->second : std::to_string(held.GetLong(field)))
                    << id;
            }
            // The difference between feed count and first replacement count must follow the write.
            // With 17 written to the feed count and the first replacement count still 7, it
            // becomes 10.
            EXPECT_EQ(dlg.GetDlgItemText(1310), std::to_string(held.GetRollerCount()));
            dlg.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());
        CServiceData expected = seed;
        for (const auto& [field, value] : c.expected)
            expected.SetLong(field, value);
        EXPECT_EQ(DevicePage(rig), expected.Bytes());
    }
}

TEST_F(CountersTest, FailedSetChangesNothing)
{
    // One rig serves both rounds: each fault is used up by its failing click, and Run writes the
    // seed again before it opens the dialog.
    ServiceRig rig(kRoleAdmin);
    const CServiceData seed = SeededPage();
    // Setting reads the page before it writes it. 0x28 makes that read fail and 0x2A the write,
    // and both must end in the same message with nothing changed.
    for (std::uint8_t opcode : {0x28, 0x2A}) {
        SCOPED_TRACE(opcode);
        Run(
            rig, seed,
            [&](CCountersDlg&) {
                EXPECT_EQ(automation::Type("1253", "99"), "");
                // Armed inside the step, after the dialog has opened; earlier, the read on opening
                // would use up the 0x28 fault.
                rig.device->FailOpcode(opcode, 0x8C, vscanner::sense::kCoverOpen, 1);
                EXPECT_EQ(automation::Click("&Set"), "");
            },
            "Scanner cover is open.", [](CCountersDlg& dlg) { EXPECT_EQ(dlg.GetDlgItemText(1253), "99"); });
        EXPECT_EQ(DevicePage(rig), seed.Bytes());
    }
}

TEST_F(CountersTest, ScannerUnpluggedWhileTheDialogIsOpenSaysItIsNotConnected)
{
    for (const char* button : {"&Set", "Reset(&Q)"}) {
        SCOPED_TRACE(button);
        // A new rig for each button, because the device stays unplugged at the end of a round.
        ServiceRig rig(kRoleAdmin);
        Run(
            rig, SeededPage(),
            [&](CCountersDlg&) {
                EXPECT_EQ(automation::Type("1253", "99"), "");
                // The dialog has already read its page, so the loss is first noticed when the
                // button needs the scanner.
                rig.device->Unplug();
                EXPECT_EQ(automation::Click(button), "");
            },
            "The scanner is not connected.");
    }
}

// The reset copies the feed count, here 1000, into all three replacement counts, so the shown
// difference falls from 1000 - 10 = 990 to 0. It is one read and one write, and if either fails
// the old counts stay.
TEST_F(CountersTest, RollerResetTakesTheFeedCountIntoEveryReplacementCount)
{
    struct Case {
        const char* name;
        int failOpcode; // 0: none
    } cases[] = {{"reset", 0}, {"read fails", 0x28}, {"write fails", 0x2A}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig(kRoleService);
        CServiceData seed = SeededPage();
        seed.SetRollerFeedCount(1000);
        seed.SetReplacementCount(1, 10);
        Run(
            rig, seed,
            [&](CCountersDlg& dlg) {
                EXPECT_EQ(dlg.GetDlgItemText(1310), "990");
                // Set once the fields are filled, so the fault strikes the reset and not the
                // opening read.
                if (c.failOpcode)
                    rig.device->FailOpcode(static_cast<std::uint8_t>(c.failOpcode), 0x8C, vscanner::sense::kCoverOpen,
                                           1);
                EXPECT_EQ(automation::Click("Reset(&Q)"), "");
            },
            c.failOpcode ? "Scanner cover is open." : nullptr,
            [&](CCountersDlg& dlg) {
                // The fields show what the scanner now holds; a failed reset shows no change.
                EXPECT_EQ(dlg.GetDlgItemText(1310), c.failOpcode ? "990" : "0");
                // These rows are hidden from a service user, but their texts must follow the reset
                // all the same. The page comparison below covers all three counts.
                for (int id : {1144, 1145})
                    EXPECT_EQ(dlg.GetDlgItemText(id), c.failOpcode ? std::to_string(seed.GetLong(kFieldOf.at(id)))
                                                                   : "1000")
                        << id;
            });
        CServiceData expected = seed;
        if (!c.failOpcode)
            for (int n = 1; n <= 3; ++n)
                expected.SetReplacementCount(n, 1000);
        EXPECT_EQ(DevicePage(rig), expected.Bytes());
    }
}

// Setting all rows right after a reset must not bring the old counts back. For the administrator
// those rows are written from their fields, so fields left at the old 10 and 8 would undo the
// reset.
TEST_F(CountersTest, SetAfterARollerResetKeepsTheReset)
{
    for (UserRole role : {kRoleService, kRoleAdmin}) {
        SCOPED_TRACE(role);
        ServiceRig rig(role);
        CServiceData seed = SeededPage();
        seed.SetRollerFeedCount(1000);
        seed.SetReplacementCount(1, 10);
        Run(rig, seed, [&](CCountersDlg&) {
            EXPECT_EQ(automation::Click("Reset(&Q)"), "");
            EXPECT_EQ(automation::Click("&Set"), "");
        });
        CServiceData expected = seed;
        for (int n = 1; n <= 3; ++n)
            expected.SetReplacementCount(n, 1000);
        EXPECT_EQ(DevicePage(rig), expected.Bytes());
    }
}

TEST_F(CountersTest, EnterInACountFieldSetsThatRowAndKeepsTheDialogOpen)
{
    // The offset is the one place in the page that Enter in this field may change.
    struct Case {
        const char* field;
        std::size_t offset;
    } cases[] = {{"1253", 4}, {"1141", 36}, {"1145", 76}, {"1147", 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ServiceRig rig(kRoleAdmin);
        const CServiceData seed = SeededPage();
        Run(rig, seed, [&](CCountersDlg& dlg) {
            // All fields hold 77, so if Enter wrote more than its own row, 77 would turn up at a
            // second offset and the page comparison would fail.
            for (const auto& [id, field] : kFieldOf)
                EXPECT_EQ(automation::Type(std::to_string(id), "77"), "") << id;
            // Run fails when Enter ends the dialog: its "&Close" must find it open.
            EXPECT_EQ(automation::PressKey(ui::Key::Enter, c.field), "");
            EXPECT_EQ(dlg.GetDlgItemText(std::stoi(c.field)), "77");
        });
        CServiceData expected = seed;
        expected.SetLong(c.offset, 77);
        EXPECT_EQ(DevicePage(rig), expected.Bytes());
    }
}

TEST_F(CountersTest, WithoutAScannerTheDialogShowsZeroAndSaysSoOnEveryWrite)
{
    ServiceRig rig(kRoleAdmin);
    // Takes the scanner away before the dialog opens, so there is none even for its first read.
    SetAppScanner(nullptr);
    CCountersDlg dlg;
    // Each click that needs the scanner opens a box, which the next step must answer before
    // another button can be pressed. The dialog survives both failures and still closes normally.
    rig.driver
        .Then([&] {
            EXPECT_EQ(dlg.GetDlgItemText(1253), "0");
            EXPECT_EQ(automation::Click("&Set"), "");
        })
        .Then([] { ExpectErrorBox("No Devices Found."); })
        .Then([] { EXPECT_EQ(automation::Click("Reset(&Q)"), ""); })
        .Then([] { ExpectErrorBox("No Devices Found."); })
        .Then([] { EXPECT_EQ(automation::Click("&Close"), ""); });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());
}

} // namespace
