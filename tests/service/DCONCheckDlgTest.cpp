/*
 * Drives the diagnostic dialog against a virtual scanner and compares what its controls show with
 * what the device reports. A test builds a PollRig, then the dialog, and hands Run a list of steps
 * that execute while the dialog is open. Tick lets polling periods pass, so a change on the device
 * needs a Tick before the pictures are checked; motor and LED clicks are checked on the device at
 * once. Where the end of the dialog matters, it lives in an optional or an inner block, so that
 * the device outlives it and can still be read.
 */
#include "PollRig.h"

#include "service/DCONCheckDlg.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

using namespace servicetest;
namespace automation = ui::automation;
using vscanner::HardwareUnit;
using vscanner::Key;
using vscanner::Model;

namespace {

// Ties a picture control to one bit of the status word. For kDoor a word of 0x04000000 has bit 26
// set, so control 1023 shows 142; a word of 0 gives 141.
struct Indicator {
    int id, bit, active, inactive;
};
const Indicator kDoor{1023, 26, 142, 141}, kRegist{1024, 25, 144, 139}, kFeed{1025, 24, 143, 140};
// Every picture the template holds that only some models show.
const std::set<int> kModelPictures = {1021, 1022, 1320, 1321, 1250, 1251, 1192};

// shown and indicators are separate because a control can depend on the model without following a
// bit: 1195 is shown for two groups but has no Indicator.
struct GroupCase {
    const char* what;
    Model model;
    std::set<int> shown;                // beyond the template's visible controls
    std::vector<Indicator> indicators;  // the model's own, then the common three
};

// The same bit drives different controls on different models: bit 31 belongs to 1250 on the
// QF-7410A, to 1022 on the QF-M850 and to 1021 on the QF-M845. A new group also needs its picture
// ids in kModelPictures, or the visibility check passes over them.
const GroupCase kGroups[] = {
    {"QF-7410A: keys 1 to 3", Model::QF7410A, {1250, 1251, 1192, 1195},
     {{1250, 31, 212, 213}, {1251, 30, 214, 215}, {1192, 29, 216, 211}, kDoor, kRegist, kFeed}},
    {"QF-M850: red, start and power keys", Model::QFM850, {1022, 1021, 1321, 1195},
     {{1022, 31, 158, 157}, {1021, 30, 137, 138}, {1321, 29, 225, 226}, kDoor, kRegist, kFeed}},
    {"QF-M845: start key, flapper, feed sensor reference", Model::QFM845, {1021, 1320, 1310, 1401},
     {{1021, 31, 137, 138}, {1320, 10, 224, 223}, kDoor, kRegist, kFeed}},
};

// Checks every indicator of the model against the virtual scanner's status word; returns it.
std::uint32_t ExpectIndicators(PollRig& r, CDCONCheckDlg& dlg, const GroupCase& c)
{
    // Read from the device now, while the pictures date from the dialog's last poll, so the caller
    // must have ticked since its last change.
    const std::uint32_t word = r.rig.device->PaperStatusWord();
    for (const Indicator& i : c.indicators)
        EXPECT_EQ(dlg.Item(i.id).Picture(), (word >> i.bit) & 1u ? i.active : i.inactive)
            << "control " << i.id << ", word " << std::hex << word;
    // Returned so that the caller can print the word in its own failure messages.
    return word;
}

TEST(DconCheck, EachModelGroupShowsItsKeysAndTheirPicturesFollowTheStatusWord)
{
    for (const GroupCase& c : kGroups) {
        SCOPED_TRACE(c.what);
        PollRig r(c.model);
        CDCONCheckDlg dlg;
        r.Run(dlg, {[&] {
            for (int id : kModelPictures)
                EXPECT_EQ(dlg.Item(id).Visible(), c.shown.count(id) != 0) << "control " << id;
            // These three depend on the model as well but have no indicator, so they stay out of
            // the picture comparison at the end.
            for (int id : {1310, 1401, 1195})
                EXPECT_EQ(dlg.Item(id).Visible(), c.shown.count(id) != 0) << "control " << id;
            // Nothing polled yet: the status word counts as 0.
            for (const Indicator& i : c.indicators)
                EXPECT_EQ(dlg.Item(i.id).Picture(), i.inactive) << "control " << i.id;

            // Every key this model has, the cover, a sheet at the registration sensor and one
            // on the tray; on the QF-M845 the flapper leaves the U-turn path.
            for (Key k : {Key::Key1, Key::Key2, Key::Key3})
                r.rig.device->PressKey(k);
            r.rig.device->SetCoverOpen(true);
            r.rig.device->SetSheetAtRegistrationSensor(true);
            r.rig.device->SetSheetsOnTray(1);
            r.rig.device->SetFlapperUTurn(false);
            // Two periods: a reading under way before the change may come first.
            r.Tick(dlg, 2);
            const std::uint32_t on = ExpectIndicators(r, dlg, c);
            // ExpectIndicators alone would also pass with a word of 0 and inactive pictures; this
            // loop demands that the device took every change.
            for (const Indicator& i : c.indicators)
                EXPECT_EQ(dlg.Item(i.id).Picture(), i.active) << "control " << i.id << " stays inactive, word "
                                                              << std::hex << on;

            for (Key k : {Key::Key1, Key::Key2, Key::Key3})
                r.rig.device->ReleaseKey(k);
            // Undoes the changes made above, so that a picture stuck in its active state shows up.
            r.rig.device->SetCoverOpen(false);
            r.rig.device->SetSheetAtRegistrationSensor(false);
            r.rig.device->SetSheetsOnTray(0);
            r.rig.device->SetFlapperUTurn(true);
            r.Tick(dlg, 2);
            for (const Indicator& i : c.indicators)
                EXPECT_EQ(dlg.Item(i.id).Picture(), i.inactive) << "control " << i.id;
            ExpectIndicators(r, dlg, c);
            // The pictures of other models stay as the template has them.
            for (int id : kModelPictures)
                if (!c.shown.count(id)) {
                    // A poll that ignored the model would change the picture of a hidden control,
                    // which the visibility checks cannot see.
                    EXPECT_EQ(dlg.Item(id).Picture(), dlg.Template().Find(id)->picture) << "control " << id;
                }
        }});
    }
}

TEST(DconCheck, AFailedPollShowsEveryIndicatorInactiveWithoutAMessage)
{
    PollRig r;
    CDCONCheckDlg dlg;
    r.Run(dlg, {[&] {
        // The cover stays open and the key pressed for the whole test, so the drop to inactive
        // comes from the failed poll and the return from the next good one.
        r.rig.device->SetCoverOpen(true);
        r.rig.device->PressKey(Key::Key1);
        r.Tick(dlg);
        ASSERT_EQ(dlg.Item(1023).Picture(), 142);
        ASSERT_EQ(dlg.Item(1250).Picture(), 212);
        // The last argument limits the fault to one command: this tick's reading fails and the
        // following one succeeds.
        r.rig.device->FailOpcode(0xFF, 0x52, vscanner::sense::kPaperJam, 1);
        r.Tick(dlg);
        EXPECT_EQ(dlg.Item(1023).Picture(), 141);
        EXPECT_EQ(dlg.Item(1250).Picture(), 213);
        EXPECT_EQ(PollRig::Wm().ActiveDialog(), &dlg) << "no message";
        r.Tick(dlg);
        EXPECT_EQ(dlg.Item(1023).Picture(), 142) << "the next poll shows the sensors again";
        // One failed reading does not end the polling, unlike the loss of the scanner in the last
        // test.
        EXPECT_TRUE(dlg.Polling());
    }});
}

TEST(DconCheck, MotorsRunWithTheChosenSettingsAndARunningOneTakesAChangeAtOnce)
{
    PollRig r;
    auto main = [&] { return r.rig.device->GetMotorState(HardwareUnit::MainMotor); };
    auto pick = [&] { return r.rig.device->GetMotorState(HardwareUnit::PickupMotor); };
    // The optional lets the test end the dialog before its own scope does, so the motors can be
    // read afterwards.
    std::optional<CDCONCheckDlg> dlg_;
    CDCONCheckDlg& dlg = dlg_.emplace();
    r.Run(dlg, {[&] {
        for (int id : {1188, 1189, 1190, 1191, 1194, 1195})
            EXPECT_EQ(dlg.Item(id).CurSel(), 0) << "combo " << id;
        // The speeds below are chosen by position, counted from 0: "4" is the fifth entry, 600. A
        // change to this list moves the speeds the test expects.
        EXPECT_EQ(dlg.Item(1188).Items(), (std::vector<std::string>{"100", "200", "300", "400", "600"}));

        // A stopped motor takes a new speed without a command; "&Start" sends it.
        EXPECT_EQ(automation::Select("1188", "4"), "");
        EXPECT_FALSE(main().running);
        EXPECT_EQ(automation::Click("1020"), "");
        EXPECT_TRUE(main().running);
        EXPECT_EQ(main().speed, 600);
        EXPECT_FALSE(main().colour) << "the gray profile is chosen at the start";
        EXPECT_FALSE(main().reverse);
        EXPECT_EQ(PollRig::Read("1020"), "&Stop");

        // A running motor is restarted with the new direction and profile.
        EXPECT_EQ(automation::Select("1191", "Reverse"), "");
        EXPECT_TRUE(main().running);
        EXPECT_TRUE(main().reverse);
        EXPECT_EQ(automation::Select("1190", "Color"), "");
        EXPECT_TRUE(main().colour);
        // The speed survives both changes, so a restart has to send the full set of settings and
        // not just the changed one.
        EXPECT_EQ(main().speed, 600);

        // The feed motor: its own speed, profile and (on this model) direction.
        EXPECT_EQ(automation::Select("1189", "2"), "");
        EXPECT_EQ(automation::Click("1030"), "");
        EXPECT_EQ(PollRig::Read("1030"), "S&top");
        EXPECT_TRUE(pick().running);
        EXPECT_EQ(pick().speed, 300);
        EXPECT_FALSE(pick().colour);
        EXPECT_EQ(automation::Select("1195", "Reverse"), "");
        EXPECT_TRUE(pick().running);
        EXPECT_TRUE(pick().reverse);
        EXPECT_TRUE(main().reverse) << "the main motor keeps its own direction";

        // Stopping one motor while the other runs shows that the two buttons keep separate
        // records.
        EXPECT_EQ(automation::Click("1020"), "");
        EXPECT_FALSE(main().running);
        EXPECT_EQ(PollRig::Read("1020"), "&Start");
        EXPECT_TRUE(pick().running);
    }});
    dlg_.reset();
    EXPECT_FALSE(pick().running) << "the feed motor left running stops when the dialog goes";
}

TEST(DconCheck, LedSwitchesLightAColourOnlyOnTheSidesSwitchedOn)
{
    PollRig r;
    auto bits = [&] { return r.rig.device->LedBits(); };
    std::optional<CDCONCheckDlg> dlg_;
    CDCONCheckDlg& dlg = dlg_.emplace();
    r.Run(dlg, {[&] {
        EXPECT_EQ(bits(), 0x00) << "both sides off at the start";
        for (int id : {1120, 1121, 1122, 1123, 1124})
            EXPECT_EQ(dlg.Item(id).Check(), 0);
        // The steps build on each other, since a click toggles one switch and the others keep
        // their state. Red alone lights nothing because no side is on; front then gives 0x40, back
        // adds 0x04 for 0x44 and green adds 0x22 for 0x66. Front off leaves 0x06, red off leaves
        // 0x02, and blue makes it 0x03.
        struct Step {
            const char* click;
            std::uint8_t bits;
        };
        // Front red, green, blue are bits 6, 5, 4; back ones 2, 1, 0.
        for (const Step s : {Step{"&R", 0x00}, Step{"Fr&ont", 0x40}, Step{"Bac&k", 0x44}, Step{"&G", 0x66},
                             Step{"Fr&ont", 0x06}, Step{"&R", 0x02}, Step{"&B", 0x03}}) {
            SCOPED_TRACE(s.click);
            // Read before the click, because the click itself flips the box.
            const int before = dlg.Item(automation::Find(s.click).ctl->Id()).Check();
            EXPECT_EQ(automation::Click(s.click), "");
            EXPECT_EQ(bits(), s.bits);
            EXPECT_EQ(automation::Find(s.click).ctl->Check(), before ? 0 : 1);
        }
    }});
    dlg_.reset();
    EXPECT_EQ(bits(), 0x00) << "the dialog going switches every LED off";
}

TEST(DconCheck, AMotorHardwareErrorStaysSilentAndTheMotorStaysStill)
{
    PollRig r;
    auto main = [&] { return r.rig.device->GetMotorState(HardwareUnit::MainMotor); };
    std::optional<CDCONCheckDlg> dlg_;
    CDCONCheckDlg& dlg = dlg_.emplace();
    r.Run(dlg, {[&] {
        // The fault has to be in place before the click, so that the start command itself fails.
        r.rig.device->SetHardwareFault(HardwareUnit::MainMotor, true);
        EXPECT_EQ(automation::Click("1020"), "");
        EXPECT_EQ(PollRig::Wm().ActiveDialog(), &dlg) << "no message";
        EXPECT_FALSE(main().running) << "the faulty motor did not start";
        // The dialog's record says running: the next click stops, the one after starts again.
        EXPECT_EQ(PollRig::Read("1020"), "&Stop");
        // Cleared before the two clicks, or the second start would fail as the first did.
        r.rig.device->SetHardwareFault(HardwareUnit::MainMotor, false);
        EXPECT_EQ(automation::Click("1020"), "");
        EXPECT_EQ(automation::Click("1020"), "");
        EXPECT_TRUE(main().running);
    }});
    dlg_.reset();
    EXPECT_FALSE(main().running) << "the main motor the dialog started stops when it goes";
}

TEST(DconCheck, TheDialogGoingStopsTheFeedAndFlatbedMotorsAndDarkensTheLeds)
{
    PollRig r;
    auto running = [&](HardwareUnit u) { return r.rig.device->GetMotorState(u).running; };
    {
        // The inner block ends the dialog while the rig and its device live on for the checks
        // below it.
        CDCONCheckDlg dlg;
        // Motors running and LEDs lit from elsewhere: the dialog never started them.
        r.Run(dlg, {[&] {
            // Sent through the scanner, past the dialog's buttons, so the dialog has no record of
            // having started anything.
            r.rig.scanner->MainMotorRun(200, false, true);
            r.rig.scanner->FlatbedMotorRun(true, false);
            r.rig.scanner->PickMotorRun(200, false, true);
            r.rig.scanner->SetLedLighting(true, true, true, true, true, true);
            // Shows that there is something to stop. A failing ASSERT leaves only this lambda, so
            // the checks after the block still run.
            ASSERT_TRUE(running(HardwareUnit::FlatbedMotor));
            ASSERT_TRUE(running(HardwareUnit::PickupMotor));
            ASSERT_NE(r.rig.device->LedBits(), 0);
        }});
    }
    EXPECT_FALSE(running(HardwareUnit::PickupMotor));
    EXPECT_FALSE(running(HardwareUnit::FlatbedMotor));
    EXPECT_EQ(r.rig.device->LedBits(), 0);
    EXPECT_TRUE(running(HardwareUnit::MainMotor)) << "the main motor is stopped only when the dialog started it";
}

TEST(DconCheck, AnUnpluggedScannerEndsThePollWithOneMessageAndInactiveIndicators)
{
    PollRig r;
    // Passed to the rig's helpers in all three steps, so one count of messages spans both the loss
    // and the return of the scanner.
    int boxes = 0;
    CDCONCheckDlg dlg;
    r.Run(dlg, {[&] {
                    r.rig.device->SetCoverOpen(true);
                    // A reading under way when the cover opened still shows it shut.
                    for (int i = 0; i < 3 && dlg.Item(1023).Picture() != 142; ++i)
                        r.Tick(dlg);
                    // The door is lit before the loss and the cover stays open, so a picture left
                    // over or set again by a poll stands out at the end.
                    ASSERT_EQ(dlg.Item(1023).Picture(), 142);
                    r.Unplug(dlg, boxes);
                },
                [&] { PollRig::AnswerLossMessage(boxes); },
                [&] {
                    // Back again, a poll still running would read and light the door.
                    r.PlugBack(dlg, boxes);
                    // The indicators of the first row of kGroups. Being disabled sets a lost
                    // scanner apart from a single failed poll.
                    for (int id : {1250, 1251, 1192, 1023, 1024, 1025}) {
                        EXPECT_FALSE(dlg.Item(id).Enabled()) << "control " << id;
                        EXPECT_EQ(dlg.Item(id).Picture(), dlg.Template().Find(id)->picture) << "control " << id;
                    }
                }});
}

} // namespace
