/*
 * Runs the main dialog headless against a virtual scanner and checks what it shows, which jobs it
 * hands over and what it leaves in the scanner and the profile. Attach must come first: it builds
 * the device, the application connected to it and the user role that the dialog depends on. Run
 * then queues the steps and enters DoModal; a step acts on whichever dialog is innermost at that
 * moment, so the list has to answer each box and close each dialog in the order they open.
 * Adjustment jobs go either to FakeRunner, which logs them as strings, or to the tool's own
 * runner, where steps move virtual time until the work is done.
 */
#include "Scanner/AppScanner.h"
#include "Scanner/VirtualScannerRig.h"
#include "app/AdjustmentRunner.h"
#include "app/KorvoToolApp.h"
#include "app/KorvoToolDlg.h"
#include "tooldlg/MoniSnsDlg.h"
#include "ui/PropertySheet.h"
#include "app/base/UserRole.h"
#include "cdb/CommandSet.h"
#include "platform/Profile.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/StepDriver.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>
#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace automation = ui::automation;
using vscanner::Model;

namespace {

struct NoScanner {}; // the rig's device only; the application's scanner talks to it
using Rig = VirtualScannerRig<NoScanner>;

// Records every job the main dialog hands over; the kinds named in `fail` do not complete.
class FakeRunner : public IAdjustmentRunner {
public:
    // Entries keep the order of the calls, for example "seq check+registration #1" for the first
    // step of the sequence and "check+registration #0" for the same job started alone.
    std::vector<std::string> calls;
    // Holds bare kinds, without the "seq " prefix or the number. A registration with connection
    // check matches "check+registration" and not "registration".
    std::set<std::string> fail;

    // The first flag set decides the kind, in the order tested here, and connectionCheck matters
    // only together with registration. A job with none of the four flags would be logged with an
    // empty kind.
    int RunSteps(ui::CDialog& owner, const AdjustmentJob& job) override
    {
        std::string kind;
        if (job.documentSensor)
            kind = "document-sensor";
        else if (job.registration)
            kind = job.connectionCheck ? "check+registration" : "registration";
        else if (job.counterClearing)
            kind = "counter-clearing";
        else if (job.scaleRate)
            kind = "scale-rate";
        // Logged before the result is chosen, so a job that is made to fail still appears as the
        // last entry of an aborted sequence.
        Record(owner, kind + " #" + std::to_string(job.stepNumber));
        return fail.count(kind) ? ui::IDCANCEL : ui::IDOK;
    }
    bool RunLightAdjustment(ui::CDialog& owner, int mode, const std::string& text) override
    {
        Record(owner, "light " + std::to_string(mode) + " \"" + text + "\"");
        return !fail.count("light");
    }
    bool WaitForScannerReturn(ui::CDialog& owner, const std::string& text) override
    {
        Record(owner, "wait \"" + text + "\"");
        return !fail.count("wait");
    }

private:
    // The owner must be the main dialog: the cast is to a reference and throws std::bad_cast for
    // another dialog. The counter is read at the moment of the call, which is how one log can tell
    // sequence jobs from single ones.
    void Record(ui::CDialog& owner, const std::string& what)
    {
        // Jobs of the all-adjustment sequence run while its counter is up.
        const bool inSequence = dynamic_cast<CKorvoToolDlg&>(owner).SequenceCount() != 0;
        calls.push_back((inSequence ? "seq " : "") + what);
    }
};

// Control ids expected visible and enabled in each case of the visibility test, whatever the role,
// model or firmware. A control found in neither this set nor the extras of a case must be hidden
// and disabled.
const std::set<int> kAlways = {1119, 1029, 1028, 1289, 1025, 8, 1143, 1003, 1031, 1139, 1138};
// The extras common to the factory and administrator cases. The factory case adds 9 and 1137 to
// them, the administrator cases do not.
const std::set<int> kFactoryOrAdmin = {1020, 1127, 1002, 1026, 1024, 1249, 1290, 1291};

// The role and the application profile are global, so the fixture sets them for a test and puts
// them back afterwards. Without that a later test in the same process would start with the role of
// this one.
class MainDialogTest : public ::testing::Test {
protected:
    // Gives each test a new folder with its own profile store, so saved settings neither come from
    // nor reach the user's profile. mkdtemp replaces the X characters in place, which is why the
    // pattern is a writable array.
    void SetUp() override
    {
        char pattern[] = "/tmp/korvo-maindlg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_profile = std::make_unique<platform::CProfileStore>(m_dir / "profile", platform::kAppProfileName);
    }
    void TearDown() override
    {
        // The application goes before the rig because its scanner is connected to the rig's
        // device.
        m_app.reset();
        m_rig.reset();
        // The global profile is a raw pointer to m_profile, which dies with the fixture; cleared
        // here, it cannot dangle into the next test.
        platform::SetAppProfile(nullptr);
        SetUserRole(kRoleNone);
        fs::remove_all(m_dir);
    }

    // A virtual scanner of this model and firmware, connected to the application's scanner.
    void Attach(Model model, const char* revision = "0.13", UserRole role = kRoleService)
    {
        vscanner::ScannerConfig config;
        config.model = model;
        config.mainRevision = revision;
        m_rig = std::make_unique<Rig>(config);
        CKorvoToolApp::Sources sources;
        // An explicit empty list of key files, with the access codes and the profile below the
        // test folder, so the outcome does not depend on what the machine has installed.
        sources.keyFiles = std::vector<fs::path>{};
        sources.accessCodeFile = m_dir / "access-codes";
        sources.profileFolder = m_dir / "profile";
        m_app = std::make_unique<CKorvoToolApp>(sources);
        // Tests read saved settings back through m_profile, so this store has to be the
        // application profile by the time a dialog saves.
        platform::SetAppProfile(m_profile.get());
        // A failed ASSERT leaves Attach only, not the calling test, which then goes on without the
        // role having been set.
        ASSERT_TRUE(Scanner().ConnectByName(m_rig->StillImageName()));
        SetUserRole(role);
    }

    // Usable only between Attach and the reset of m_app; the reference belongs to the application
    // and ends with it.
    CScannerKorvo& Scanner() { return m_app->Scanner(); }

    // Runs the dialog modally; each step runs when the innermost dialog waits for the user.
    int Run(CKorvoToolDlg& dlg, std::vector<std::function<void()>> steps)
    {
        // Filled before DoModal, which does not return until the dialog has closed; nothing could
        // be queued from here after that.
        StepDriver driver;
        for (auto& s : steps)
            driver.Then(std::move(s));
        const int result = dlg.DoModal();
        // A step left over means the dialog closed earlier than the test expected, and its checks
        // never ran. Without this line such a test would pass silently.
        EXPECT_EQ(driver.Left(), 0u);
        for (const auto& f : ui::CWindowManager::Get().Failures())
            ADD_FAILURE() << f;
        return result;
    }

    // Lets virtual time pass, firing timers and delivering posts as they fall due.
    void PassTime(std::chrono::milliseconds d) { testsupport::PassVirtualTime(m_backend.Clock(), d); }

    // Returns a step instead of clicking now. The id is captured by value because the step runs
    // later, inside DoModal, when this call has long returned.
    static std::function<void()> Click(int id)
    {
        return [id] { EXPECT_EQ(automation::Click(std::to_string(id)), ""); };
    }
    // The expected message goes along with the button, so a different box in the same place is
    // reported instead of being answered blindly. The step owns its copy of the text.
    static std::function<void()> Answer(int button, std::string text)
    {
        return [button, text] { EXPECT_EQ(automation::Answer(button, &text), ""); };
    }
    // Closes the main dialog, which must be the innermost one again.
    static std::function<void()> Close(CKorvoToolDlg& dlg)
    {
        return [&dlg] {
            // The device check dialog also closes with control 8, so a click without this check
            // could close the wrong dialog. ASSERT returns from the step and skips the click.
            ASSERT_EQ(automation::Active(), &dlg);
            EXPECT_EQ(automation::Click("8"), "");
        };
    }

    // Declared first, so it is constructed before the other members and destroyed after them. Its
    // clock is the one that PassTime moves.
    ui::CHeadlessBackend m_backend;
    fs::path m_dir;
    std::unique_ptr<platform::CProfileStore> m_profile;
    // Stands before m_app so that member destruction, which runs in reverse order, would also
    // release the application first.
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<CKorvoToolApp> m_app;
};

// One row of the visibility table. The combo box has two flags of its own because it can be shown
// and yet be disabled; for the other controls both states must agree.
struct VisibilityCase {
    UserRole role;
    Model model;
    const char* revision;
    std::set<int> extra; // shown besides the always-visible controls
    bool combo;
    bool comboEnabled;
};

TEST_F(MainDialogTest, ShowsTheControlsOfRoleAndModel)
{
    const std::set<int> admin = kFactoryOrAdmin;
    // Takes the set by value, so each row extends its own copy and the shared administrator set
    // stays as it is.
    auto with = [](std::set<int> a, std::initializer_list<int> more) {
        a.insert(more);
        return a;
    };
    // The rows pin where the combo box appears. The QF-M840 with firmware 0.07 has none, the
    // QF-M850 with 0.08 shows it disabled to the service role, and with 0.10 the administrator can
    // use it.
    const VisibilityCase cases[] = {
        {kRoleService, Model::QF7410A, "0.13", {}, false, false},
        {kRoleAdmin, Model::QFM850, "0.10", with(admin, {1315, 1314}), true, true},
        {kRoleAdmin, Model::QFM840, "0.07", with(admin, {1315, 1314}), false, false},
        {kRoleService, Model::QFM850, "0.08", {1315}, true, false},
        {kRoleFactory, Model::QFM845, "0.13", with(admin, {9, 1137, 1315, 1401}), false, false},
        {kRoleAdmin, Model::QFM845, "0.13", with(admin, {1315, 1401, 1314}), false, false},
        {kRoleAdmin, Model::QF8010A, "0.13", admin, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("role " + std::to_string(c.role) + " model " + std::to_string(static_cast<int>(c.model)) +
                     " firmware " + c.revision);
        Attach(c.model, c.revision, c.role);
        CKorvoToolDlg dlg;
        Run(dlg, {[&] {
                      for (const auto& ctl : dlg.Controls()) {
                          // Static labels share this id, so they cannot be told apart by it and
                          // are left out of the comparison.
                          if (ctl->Id() == ui::IDC_STATIC)
                              continue;
                          SCOPED_TRACE(ctl->Id());
                          const bool shown = kAlways.count(ctl->Id()) || c.extra.count(ctl->Id());
                          if (ctl->Id() == CKorvoToolDlg::IDC_SENSOR_COMBO) {
                              EXPECT_EQ(ctl->Visible(), c.combo);
                              EXPECT_EQ(ctl->Enabled(), c.comboEnabled);
                          } else {
                              EXPECT_EQ(ctl->Visible(), shown);
                              EXPECT_EQ(ctl->Enabled(), shown);
                          }
                      }
                  },
                  Close(dlg)});
        // Both are released before the next Attach. Assigning a new rig there destroys the old one
        // at once, which must not happen while the old application is still connected to it.
        m_app.reset();
        m_rig.reset();
    }
}

TEST_F(MainDialogTest, WindowTitleIconMenuAndAboutBox)
{
    Attach(Model::QF7410A);
    CKorvoToolDlg dlg;
    const int result =
        Run(dlg, {[&] {
                      EXPECT_EQ(dlg.Title(), "7010_7410_M840_845_850 Tool");
                      EXPECT_EQ(dlg.Icon(), CKorvoToolDlg::kIconId);
                      EXPECT_EQ(ui::CWindowManager::Get().MainWindow(), &dlg);
                      ASSERT_EQ(dlg.SystemMenuItems().size(), 1u);
                      // 16 is 0x10: its low four bits are clear, as Windows requires of a system
                      // menu command, because it uses those bits itself.
                      EXPECT_EQ(dlg.SystemMenuItems()[0].first, 16);
                      EXPECT_EQ(dlg.SystemMenuItems()[0].second, "&About 7010_7410_M840_845_850 Tool...");
                      dlg.InputSysCommand(16);
                  },
                  [&] {
                      ui::CDialog* about = automation::Active();
                      ASSERT_NE(about, &dlg);
                      EXPECT_EQ(about->Template().id, 100);
                      EXPECT_EQ(about->GetDlgItemText(1101), std::string("Version ") + KORVO_VERSION);
                      EXPECT_NE(about->GetDlgItemText(1102).find("Copyright"), std::string::npos);
                      // The About box is modal, so its owner takes no input until it is closed.
                      EXPECT_FALSE(dlg.WindowEnabled());
                      EXPECT_EQ(automation::Click("OK"), "");
                  },
                  // Another system command does not open it; the button does.
                  [&] {
                      // 0xF060 has its low four bits clear already, so the mask leaves it
                      // unchanged. What matters is that it differs from 16, the one command that
                      // opens the About box.
                      dlg.InputSysCommand(0xF060 & ~0xF);
                      EXPECT_EQ(automation::Active(), &dlg);
                      EXPECT_EQ(automation::Click("1143"), "");
                  },
                  [&] {
                      EXPECT_EQ(automation::Active()->Template().id, 100);
                      EXPECT_EQ(automation::Click("OK"), "");
                  },
                  Close(dlg)});
    EXPECT_EQ(result, ui::IDCANCEL);
    // The registration of the main window has to end with DoModal; a pointer kept longer would
    // refer to a local dialog that is about to be destroyed.
    EXPECT_EQ(ui::CWindowManager::Get().MainWindow(), nullptr);
}

// The device holds a count of 1234 in all three cases. With the boot program, or when the read
// fails, the dialog must fall back to "0" and leave the serial number off the scanner line instead
// of failing to open.
TEST_F(MainDialogTest, ScannerLineAndTotalCount)
{
    struct Case {
        const char* what;
        bool boot;
        bool readFails;
        const char* count;
        bool serial;
    } cases[] = {
        {"main firmware", false, false, "1234", true},
        {"boot program", true, false, "0", false},
        {"service page cannot be read", false, true, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Attach(Model::QF7410A);
        Scanner().SetTotalCount(1234);
        if (c.boot) {
            Scanner().EnterBootMode();
            // The device's own clock is moved on after the switch to boot mode, and the connection
            // is made again, before the case relies on IsBootMode. The dialog is created only
            // after that.
            m_rig->clock.Advance(std::chrono::seconds(2));
            ASSERT_TRUE(Scanner().ConnectByName(m_rig->StillImageName()));
            ASSERT_TRUE(Scanner().IsBootMode());
        }
        // Set up after connecting, so the failure hits a command of the dialog and not one of the
        // connection.
        if (c.readFails)
            m_rig->device->FailCommandNumber(1, {2, 0x04, 0x00});
        CKorvoToolDlg dlg;
        // No message box: a failed read is dropped.
        Run(dlg, {[&] {
                      EXPECT_EQ(dlg.GetDlgItemText(1139), c.count);
                      const std::string inquiry = Scanner().GetInquiryText();
                      ASSERT_FALSE(inquiry.empty());
                      // The serial number is joined to the inquiry text with eight spaces; without
                      // a serial number the line is the bare inquiry text, with no trailing label.
                      EXPECT_EQ(dlg.GetDlgItemText(1119),
                                c.serial ? inquiry + "        Serial No : VS0000001" : inquiry);
                  },
                  Close(dlg)});
        m_app.reset();
        m_rig.reset();
    }
}

// The two bytes must agree on a known version. 1 and 1 select item 1, 2 and 2 select item 2; a
// mismatch such as 1 and 2, or an equal pair such as 3 and 3, falls back to item 0, the unknown
// version.
TEST_F(MainDialogTest, ImageSensorVersionFromBothServicePageBytes)
{
    struct Case {
        std::uint8_t at60, at62;
        int selected;
    } cases[] = {{1, 2, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 0}, {7, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at60) + "," + std::to_string(c.at62));
        Attach(Model::QFM850, "0.10", kRoleAdmin);
        // Set before the dialog exists, because the selection is expected as soon as the dialog
        // first waits.
        Scanner().SetSensorType(c.at60, c.at62);
        CKorvoToolDlg dlg;
        Run(dlg, {[&] {
                      const ui::CControl& combo = dlg.Item(1342);
                      EXPECT_EQ(combo.CurSel(), c.selected);
                      EXPECT_EQ(combo.Items(), (std::vector<std::string>{"Image sensor version unknown.",
                                                                         "Image sensor version 1.",
                                                                         "Image sensor version 2."}));
                      EXPECT_EQ(combo.ItemImages(), (std::vector<int>{0, 1, 2}));
                      // The items refer to images 0, 1 and 2, so the list needs three images for
                      // each index to be valid.
                      EXPECT_EQ(combo.ImageList().size(), 3u);
                  },
                  Close(dlg)});
        m_app.reset();
        m_rig.reset();
    }
}

TEST_F(MainDialogTest, ChoosingAnImageSensorVersionWritesBothBytes)
{
    Attach(Model::QFM840, "0.08", kRoleAdmin);
    Scanner().SetSensorType(1, 1);
    CKorvoToolDlg dlg;
    // Automation selects by item index. Item 2 stands for version 2, so both bytes, 1 and 1 until
    // now, must become 2 and 2.
    Run(dlg, {[&] { EXPECT_EQ(automation::Select("1342", "2"), ""); },
              [&] {
                  EXPECT_EQ(Scanner().GetSensorType(), (std::pair<std::uint8_t, std::uint8_t>{2, 2}));
                  EXPECT_EQ(dlg.Item(1342).CurSel(), 2);
                  // A failed write is shown with its text, top-most, without a caption.
                  m_rig->device->FailOpcode(cmd::WriteServicePage().cdb.GetData()[0], -1, {2, 0x04, 0x00}, 1);
                  // This write is the one that fails. Item 0 would change the bytes, so finding 2
                  // and 2 after the box is answered shows that the scanner kept its old version.
                  EXPECT_EQ(automation::Select("1342", "0"), "");
              },
              [&] {
                  auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                  ASSERT_NE(box, nullptr);
                  EXPECT_TRUE(box->TopMost());
                  EXPECT_EQ(box->Caption(), "");
                  EXPECT_FALSE(box->Text().empty());
                  EXPECT_EQ(automation::Answer(ui::IDOK), "");
              },
              [&] { EXPECT_EQ(Scanner().GetSensorType(), (std::pair<std::uint8_t, std::uint8_t>{2, 2})); },
              Close(dlg)});
}

// One run of the sequence. The calls are compared as a whole and in order, so an extra job fails a
// case just as a missing one does.
struct SequenceCase {
    const char* what;
    UserRole role;
    Model model;
    std::set<std::string> fail;
    std::vector<std::string> calls;
    // True where the "Completed" box must appear: the service role cases in which no job fails.
    // The factory and administrator cases end without it even when all jobs succeed.
    bool completed;
};

TEST_F(MainDialogTest, AllAdjustmentSequence)
{
    // The light adjustment has no job number of its own; its place in the sequence, "No.2", is
    // part of the text it shows. A single light adjustment uses the same text without that line.
    const std::string light = "seq light 0 \"No.2\n\nWait!\nA minute to complete for Light Adjustment.\"";
    const std::string wait = "seq wait \"Wait!\nA little more.\"";
    // A failing job ends the list at itself. With "light" failing, the log stops at the light
    // entry and neither the wait nor the counter clearing follows, although the role is factory.
    const SequenceCase cases[] = {
        {"service role, group A", kRoleService, Model::QF7410A, {}, {"seq check+registration #1", light, wait}, true},
        {"outside group A the document sensor follows",
         kRoleService,
         Model::QFM845,
         {},
         {"seq check+registration #1", light, wait, "seq document-sensor #0"},
         true},
        {"factory role clears the counters at the end",
         kRoleFactory,
         Model::QF7410A,
         {},
         {"seq check+registration #1", light, wait, "seq counter-clearing #2"},
         false},
        {"administrator: no message", kRoleAdmin, Model::QFM850, {}, {"seq check+registration #1", light, wait}, false},
        {"cancelled registration skips the rest",
         kRoleService,
         Model::QFM845,
         {"check+registration"},
         {"seq check+registration #1"},
         false},
        {"failed light adjustment", kRoleFactory, Model::QF7410A, {"light"}, {"seq check+registration #1", light}, false},
        {"scanner not back after the light adjustment",
         kRoleService,
         Model::QF7410A,
         {"wait"},
         {"seq check+registration #1", light, wait},
         false},
        {"failed document-sensor adjustment",
         kRoleService,
         Model::QFM845,
         {"document-sensor"},
         {"seq check+registration #1", light, wait, "seq document-sensor #0"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Attach(c.model, "0.13", c.role);
        // Declared before the dialog, which is given its address, so that it is destroyed after
        // it.
        FakeRunner runner;
        runner.fail = c.fail;
        CKorvoToolDlg dlg;
        dlg.SetAdjustmentRunner(&runner);
        std::vector<std::function<void()>> steps = {Click(1029)};
        // The answer is queued only where the box is expected. If the box came up in another case,
        // Close would find it in front of the main dialog and fail.
        if (c.completed)
            steps.push_back(Answer(ui::IDOK, "Completed"));
        steps.push_back(Close(dlg));
        Run(dlg, steps);
        EXPECT_EQ(runner.calls, c.calls);
        // Must be back at zero after an aborted run too, or jobs started singly afterwards would
        // still count as part of the sequence.
        EXPECT_EQ(dlg.SequenceCount(), 0);
        m_app.reset();
        m_rig.reset();
    }
}

TEST_F(MainDialogTest, F1RunsTheSequenceWhereverTheFocusIs)
{
    Attach(Model::QF7410A);
    FakeRunner runner;
    CKorvoToolDlg dlg;
    dlg.SetAdjustmentRunner(&runner);
    // The key is sent to control 1031, not to the sequence button 1029, to show that the shortcut
    // does not depend on the focus.
    Run(dlg, {[] { EXPECT_EQ(automation::PressKey(ui::Key::F1, "1031"), ""); },
              Answer(ui::IDOK, "Completed"), Close(dlg)});
    // Three calls are the registration, the light adjustment and the wait: the full list for the
    // service role on this model. ASSERT guards the index below.
    ASSERT_EQ(runner.calls.size(), 3u);
    EXPECT_EQ(runner.calls[0], "seq check+registration #1");
}

TEST_F(MainDialogTest, SingleStepsOutsideTheSequence)
{
    Attach(Model::QFM850, "0.13", kRoleAdmin);
    FakeRunner runner;
    CKorvoToolDlg dlg;
    dlg.SetAdjustmentRunner(&runner);
    // Button 1314 asks for a switch setting on the scanner first. Cancel must start no job, so of
    // its two clicks only the second, answered with OK, leaves "scale-rate #0" in the log.
    Run(dlg, {Click(1028), Click(1289), Click(1290), Click(1314),
              Answer(ui::IDCANCEL, "Set separation-mode on, before you start adjustment."), Click(1314),
              Answer(ui::IDOK, "Set separation-mode on, before you start adjustment."), Close(dlg)});
    // Outside the sequence no step number is shown, but each step still counts.
    EXPECT_EQ(runner.calls, (std::vector<std::string>{"check+registration #0",
                                                      "light 0 \"Wait!\nA minute to complete for Light Adjustment.\"",
                                                      "wait \"Wait!\nA little more.\"", "light 1 \"\"",
                                                      "wait \"Wait!\nA little more.\"", "scale-rate #0"}));
    EXPECT_EQ(dlg.StepNumber(), 3);
}

TEST_F(MainDialogTest, ScaleAndDocumentSensorOfGroupS)
{
    Attach(Model::QFM845, "0.13", kRoleAdmin);
    FakeRunner runner;
    CKorvoToolDlg dlg;
    dlg.SetAdjustmentRunner(&runner);
    // The same button 1314 shows a different instruction on this model than on the QF-M850. Button
    // 1401 starts the document sensor job without asking anything.
    Run(dlg, {Click(1314),
              Answer(ui::IDOK, "Set U turn pass and separate mode on scanner, before you start adjustment."),
              Click(1401), Close(dlg)});
    EXPECT_EQ(runner.calls, (std::vector<std::string>{"scale-rate #0", "document-sensor #0"}));
}

// The tool's own runner: the registration step runs in the step runner, whose error box
// (no sheet to feed) ends the whole sequence without "Completed" and writes no coefficients.
TEST_F(MainDialogTest, BuiltInRunnerShowsAFailedStepAndEndsTheSequence)
{
    Attach(Model::QF7410A);
    // An empty tray makes the registration step fail when it tries to feed.
    m_rig->device->SetSheetsOnTray(0);
    // A copy of 64 bytes of flash taken before the run, compared at the end to show that the
    // failed step wrote nothing there.
    const std::vector<std::uint8_t> flash = m_rig->device->FlashBytes(0x10080000, 64);
    CKorvoToolDlg dlg;
    const std::string kNoPage = "No page was found in the feeder.";
    std::string shown;
    // The step runner works while virtual time passes, so time is moved in slices of 100 ms and
    // other threads get a turn in between. The limit of 100000 rounds, 10000 seconds of virtual
    // time, turns a box that never comes into a failed check instead of a hang.
    auto untilBox = [&] {
        for (int i = 0; i < 100000 && !dynamic_cast<ui::CMessageBoxDlg*>(automation::Active()); ++i) {
            PassTime(std::chrono::milliseconds(100));
            std::this_thread::yield();
        }
    };
    Run(dlg, {Click(1029), untilBox,
              [&] {
                  auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                  ASSERT_NE(box, nullptr);
                  ASSERT_NE(box->Parent(), nullptr);
                  EXPECT_EQ(box->Parent()->Template().id, 148);
                  // Read while the box is still up, since the step window behind it goes away once
                  // the box is answered. The check itself waits until after Run.
                  shown = box->Parent()->GetDlgItemText(1110);
                  EXPECT_TRUE(box->TopMost());
                  EXPECT_EQ(automation::Answer(ui::IDOK, &kNoPage), "");
              },
              [&] {
                  // Answering the box does not close the step window at once, so time has to pass
                  // until the main dialog is in front again; Close would fail otherwise.
                  for (int i = 0; i < 100000 && automation::Active() != &dlg; ++i) {
                      PassTime(std::chrono::milliseconds(100));
                      std::this_thread::yield();
                  }
              },
              Close(dlg)});
    // rfind with position 0 can match only at the start, so this tests for the prefix. The step
    // text must begin with its number in the sequence.
    EXPECT_EQ(shown.rfind("No.1\n\n", 0), 0u) << shown;
    EXPECT_EQ(dlg.SequenceCount(), 0);
    EXPECT_EQ(m_rig->device->FlashBytes(0x10080000, 64), flash);
}

TEST_F(MainDialogTest, ManualAdjustOpensTheScalingControlWithTheScannersValues)
{
    Attach(Model::QFM845, "0.13", kRoleService);
    // 32768 stands for a scale of exactly one. 328 more is 328 / 32768 = 0.01001, which the dialog
    // must show as "1.00 percent".
    Scanner().SetFactoryScale(32768 + 328);
    CKorvoToolDlg dlg;
    Run(dlg, {[] { EXPECT_EQ(automation::Click("1315"), ""); },
              [] {
                  ASSERT_NE(automation::Active(), nullptr);
                  EXPECT_EQ(automation::Active()->Caption(), "Scaling Control");
                  std::string text;
                  EXPECT_EQ(automation::Read("1309", text), "");
                  EXPECT_EQ(text, "1.00 percent");
                  EXPECT_EQ(automation::Click("Close"), "");
              },
              Close(dlg)});
}

TEST_F(MainDialogTest, TestScanOpensTheTestScanSettingsOnTheApplicationsScanner)
{
    Attach(Model::QF7410A, "0.13", kRoleFactory);
    // Differs from the 100 expected after OK, so that value can only have come from the settings
    // dialog.
    Scanner().xResolution = 240;
    CKorvoToolDlg dlg;
    Run(dlg, {Click(1127),
              [] {
                  ui::CDialog* settings = automation::Active();
                  ASSERT_NE(settings, nullptr);
                  EXPECT_EQ(settings->Template().id, 155);
                  EXPECT_EQ(settings->Caption(), "Tessel Setting");
                  EXPECT_EQ(automation::Click("OK"), "");
              },
              Close(dlg)});
    // OK wrote its choices into the scanner the main dialog works on.
    EXPECT_EQ(Scanner().xResolution, 100);
    EXPECT_EQ(Scanner().scanSource, 0x10);
}

TEST_F(MainDialogTest, BoardCheckOpensTheInspectionWizardWithoutATitle)
{
    // The unit record of the closed wizard goes into a folder of the test.
    char pattern[] = "/tmp/korvo-board-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the string that getenv returned. Afterwards the pointer
    // only tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    Attach(Model::QFM850, "0.10", kRoleAdmin);
    CKorvoToolDlg dlg;
    Run(dlg, {[] { EXPECT_EQ(automation::Click("1291"), ""); },
              [] {
                  auto* sheet = dynamic_cast<ui::CPropertySheet*>(automation::Active());
                  ASSERT_NE(sheet, nullptr);
                  EXPECT_EQ(sheet->Caption(), "");
                  EXPECT_EQ(sheet->GetPageCount(), 6); // the QF-M850 has the ultrasonic sensor
                  // Cancelling on the first page is enough, since a wizard closed early leaves a
                  // unit record as well.
                  EXPECT_EQ(automation::Click("Cancel"), "");
              },
              Close(dlg)});
    // Opened after Run, because the record is written when the wizard closes.
    std::ifstream units(std::filesystem::path(folder) / "korvotool" / "units.log");
    std::string line;
    EXPECT_TRUE(std::getline(units, line));
    EXPECT_NE(line.find("\tADMIN\tQF-M850\t"), std::string::npos) << line;
    // The environment belongs to the whole process. A variable that was not set before is removed
    // again and not left empty.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

TEST_F(MainDialogTest, CloseSavesTheScanSettings)
{
    Attach(Model::QF7410A);
    Scanner().LoadParameters();
    CKorvoToolDlg dlg;
    const int result = Run(dlg, {[&] {
                                     // Changed while the dialog is open, so the profile can hold
                                     // these values only if they are taken from the scanner on
                                     // closing.
                                     Scanner().SetResolution(300, 200);
                                     Scanner().duplex = 0;
                                 },
                                 Close(dlg)});
    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_EQ(m_profile->GetInt("Scanner", "XResolution", -1), 300);
    EXPECT_EQ(m_profile->GetInt("Scanner", "YResolution", -1), 200);
    // The default of -1 stands for a missing key. It matters here because the expected value is 0,
    // which a default of 0 would hide.
    EXPECT_EQ(m_profile->GetInt("Scanner", "Scanning Side", -1), 0);
}

TEST_F(MainDialogTest, EveryWayOutStoresTheScanSettings)
{
    struct Exit {
        const char* what;
        // Runs one way of leaving and returns the automation result, so the four ways share a
        // single final step.
        std::function<std::string()> leave;
    };
    const Exit exits[] = {
        {"&Close", [] { return automation::Click("&Close"); }},
        {"Escape", [] { return automation::PressKey(ui::Key::Escape); }},
        {"Escape on a button", [] { return automation::PressKey(ui::Key::Escape, "1029"); }},
        {"close box", [] { return automation::CloseWindow(); }},
    };
    Attach(Model::QF7410A);
    // Each exit gets its own resolution: 150, 200, 250 and 300. A value left in the profile by the
    // exit before therefore cannot pass for this one, and the extra 1 for Y shows that the two
    // axes are not mixed up.
    int resolution = 100;
    for (const auto& e : exits) {
        SCOPED_TRACE(e.what);
        resolution += 50;
        Scanner().LoadParameters();
        CKorvoToolDlg dlg;
        const int result = Run(dlg, {[&] { Scanner().SetResolution(resolution, resolution + 1); },
                                     // Enter does nothing, wherever the focus is.
                                     [&] { EXPECT_EQ(automation::PressKey(ui::Key::Enter), ""); },
                                     [&] { EXPECT_EQ(automation::PressKey(ui::Key::Enter, "1119"), ""); },
                                     [&] { EXPECT_EQ(automation::PressKey(ui::Key::Enter, "1138"), ""); },
                                     [&] {
                                         // Proves that the three Enter presses closed nothing and
                                         // opened nothing before the exit is tried.
                                         ASSERT_EQ(automation::Active(), &dlg);
                                         EXPECT_EQ(e.leave(), "");
                                     }});
        EXPECT_EQ(result, ui::IDCANCEL);
        EXPECT_EQ(m_profile->GetInt("Scanner", "XResolution", -1), resolution);
        EXPECT_EQ(m_profile->GetInt("Scanner", "YResolution", -1), resolution + 1);
    }
}

TEST_F(MainDialogTest, InitializeZeroesTheCountersAtOnce)
{
    Attach(Model::QF7410A, "0.13", kRoleFactory);
    Scanner().SetTotalCount(500);
    CKorvoToolDlg dlg;
    std::size_t before = 0;
    Run(dlg, {[&] {
                  EXPECT_EQ(dlg.GetDlgItemText(1139), "500");
                  // The number of commands sent so far, which is also the index of the first one
                  // that the click will send.
                  before = m_rig->target.Count();
                  EXPECT_EQ(automation::Click("&Initialize"), "");
              },
              [&] {
                  EXPECT_EQ(dlg.GetDlgItemText(1139), "0");
                  const auto sent = m_rig->target.Sent();
                  ASSERT_GT(sent.size(), before);
                  // The clear must be the first command after the click, with no other one sent
                  // before it. The check above keeps the index within range.
                  EXPECT_EQ(sent[before].cdb[0], cmd::ClearCounters().cdb.GetData()[0]);
                  // A failing clear leaves the counters and says why.
                  Scanner().SetTotalCount(77);
                  m_rig->device->FailCommandNumber(1, vscanner::sense::kCoverOpen);
                  EXPECT_EQ(automation::Click("9"), "");
              },
              Answer(ui::IDOK, "Scanner cover is open."), [&] { EXPECT_EQ(dlg.GetDlgItemText(1139), "77"); },
              Close(dlg)});
}

TEST_F(MainDialogTest, CountersAndDeviceCheckOpenTheirDialogs)
{
    Attach(Model::QF7410A);
    Scanner().SetTotalCount(10);
    CKorvoToolDlg dlg;
    Run(dlg, {Click(1138),
              [&] {
                  ASSERT_EQ(automation::Active()->Template().id, 198);
                  // Checked while the counters dialog is open: the main dialog must not take input
                  // until it is closed.
                  EXPECT_FALSE(dlg.WindowEnabled());
                  Scanner().SetTotalCount(900); // as a change made in the counters dialog
                  EXPECT_EQ(automation::Click("&Close"), "");
              },
              [&] {
                  // The count is read again once the counters dialog is closed.
                  EXPECT_EQ(dlg.GetDlgItemText(1139), "900");
                  EXPECT_EQ(automation::Click("Check De&vice..."), "");
              },
              [&] {
                  ASSERT_EQ(automation::Active()->Template().id, 151);
                  EXPECT_EQ(automation::Click("8"), "");
              },
              Close(dlg)});
}

TEST_F(MainDialogTest, TestButtonOpensTheTestDialogAndTheScannerLineFollowsItsSerialNumber)
{
    Attach(Model::QF7410A, "0.10", kRoleAdmin);
    CKorvoToolDlg dlg;
    // Button 1020 is one of the controls reserved for factory and administrator, hence the
    // administrator role in this test.
    Run(dlg, {[&] { EXPECT_EQ(automation::Click("1020"), ""); },
              [&] {
                  ASSERT_EQ(automation::Active()->Template().id, 9070);
                  EXPECT_FALSE(dlg.WindowEnabled());
                  EXPECT_EQ(automation::Type("1320", "KV-0077"), "");
                  EXPECT_EQ(automation::Click("1321"), "");
              },
              [&] { EXPECT_EQ(automation::Answer(ui::IDYES), ""); },
              [&] { EXPECT_EQ(automation::Click("Close"), ""); },
              [&] {
                  // Read once the test dialog has closed, when the main dialog has to show the new
                  // serial number and not the one it read on opening.
                  const std::string line = dlg.GetDlgItemText(1119);
                  EXPECT_NE(line.find("        Serial No : KV-0077"), std::string::npos) << line;
              },
              Close(dlg)});
}

TEST_F(MainDialogTest, SerialNumberSetInDeviceCheckShowsInTheScannerLine)
{
    Attach(Model::QF7410A);
    CKorvoToolDlg dlg;
    Run(dlg, {[&] {
                  // The virtual scanner must not have this number from the start, or the search at
                  // the end would prove nothing.
                  EXPECT_EQ(dlg.GetDlgItemText(1119).find("KV-0042"), std::string::npos);
                  EXPECT_EQ(automation::Click("Check De&vice..."), "");
              },
              [&] {
                  EXPECT_EQ(automation::Type("1320", "KV-0042"), "");
                  // No confirmation follows here, unlike in the test dialog, so the next step goes
                  // straight to closing.
                  EXPECT_EQ(automation::Click("1321"), "");
              },
              [&] { EXPECT_EQ(automation::Click("&Close"), ""); },
              [&] {
                  const std::string line = dlg.GetDlgItemText(1119);
                  EXPECT_NE(line.find("        Serial No : KV-0042"), std::string::npos) << line;
              },
              Close(dlg)});
}

TEST_F(MainDialogTest, ClearZeroesTheCountersInTheWaitDialog)
{
    Attach(Model::QF7410A, "0.13", kRoleFactory);
    CKorvoToolDlg dlg;
    // Lets virtual time pass until the wait dialog has seen its work end.
    auto finishWait = [&] {
        ui::CDialog* wait = automation::Active();
        ASSERT_NE(wait, &dlg);
        EXPECT_EQ(wait->Template().id, 158);
        // Polls the dialog picked up at the start of this step and stops after 100000 rounds, so
        // that work which never ends fails the check below instead of blocking the test.
        for (int i = 0; i < 100000 && !wait->Ended(); ++i) {
            PassTime(std::chrono::milliseconds(100));
            std::this_thread::yield();
        }
        EXPECT_TRUE(wait->Ended());
    };
    Run(dlg, {[&] {
                  // Set after the main dialog has opened, so the "0" checked later has to come
                  // from the clear and a fresh read.
                  Scanner().SetTotalCount(500);
                  EXPECT_EQ(automation::Click("C&lear"), "");
              },
              finishWait,
              [&] {
                  EXPECT_EQ(dlg.GetDlgItemText(1139), "0");
                  // A failing clear is shown by the wait dialog; the count stays.
                  Scanner().SetTotalCount(66);
                  m_rig->device->FailCommandNumber(1, vscanner::sense::kCoverOpen);
                  EXPECT_EQ(automation::Click("1137"), "");
              },
              [&] {
                  // The error comes from work done while the wait dialog is up, so its box appears
                  // only after some virtual time, not directly after the click.
                  for (int i = 0; i < 100000 && !dynamic_cast<ui::CMessageBoxDlg*>(automation::Active()); ++i) {
                      PassTime(std::chrono::milliseconds(100));
                      std::this_thread::yield();
                  }
              },
              Answer(ui::IDOK, "Scanner cover is open."),
              [&] {
                  // The wait window closes once its work has ended.
                  for (int i = 0; i < 100000 && automation::Active() != &dlg; ++i) {
                      PassTime(std::chrono::milliseconds(100));
                      std::this_thread::yield();
                  }
              },
              [&] { EXPECT_EQ(dlg.GetDlgItemText(1139), "66"); }, Close(dlg)});
}

TEST_F(MainDialogTest, SensorMonitorRoleStartsWithTheLedPresets)
{
    Attach(Model::QFM850, "0.13", kRoleSensorMonitor);
    Scanner().ReadAdjustData();
    // A copy, not a reference, so writing the presets cannot change the values that the later
    // checks compare with.
    const tagSETTING before = Scanner().Record();
    const fs::path ini = m_dir / "korvotool.ini";
    // One value in the wrong section, one out of range and several keys absent: of all this only
    // Front.Red=100 and Back.Blue=200 may reach the scanner.
    std::ofstream(ini) << "[Other]\nFront.Red=1\n[Monitor]\nFront.Red=100\nFront.Green=-3\nBack.Blue=200\n";
    CKorvoToolDlg dlg;
    // Given before DoModal, because in this role the presets are written and the monitor opens
    // without any click.
    dlg.SetSensorMonitorPresets(ini, "Monitor");
    // The sensor monitor opens with the written values and starts monitoring at once.
    Run(dlg, {[&] {
                  auto* monitor = dynamic_cast<CMoniSnsDlg*>(automation::Active());
                  ASSERT_NE(monitor, nullptr) << "the sensor monitor must open";
                  EXPECT_EQ(monitor->Caption(), "KorvoTool");
                  EXPECT_EQ(monitor->Item(1002).Pos(), 100) << "its Get LED read the written page";
                  EXPECT_EQ(monitor->Item(1232).Text(), "Color");
                  EXPECT_EQ(monitor->Item(1231).Text(), "300");
                  EXPECT_TRUE(monitor->Monitoring());
                  // Monitoring delivers its first result only after virtual time has passed, so
                  // the step waits for it before closing the monitor.
                  for (int i = 0; i < 100000 && monitor->Shown() == 0; ++i) {
                      PassTime(std::chrono::milliseconds(100));
                      std::this_thread::yield();
                  }
                  EXPECT_GT(monitor->Shown(), 0);
                  EXPECT_EQ(automation::Click("&Close"), "");
              },
              [&] {
                  EXPECT_TRUE(dlg.Item(1002).Visible());
                  EXPECT_TRUE(dlg.Item(1342).Visible());
                  // The combo box is shown in this role but cannot be changed.
                  EXPECT_FALSE(dlg.Item(1342).Enabled());
              },
              Close(dlg)});
    // Read from the scanner into a separate record, so the checks see what was really written and
    // not what the application remembers.
    CSetting written;
    Scanner().ReadAdjustData(written);
    // The first index is the side, 0 front and 1 back; the second is the colour in the order red,
    // green, blue. Back.Blue is therefore led[1][2].
    const auto& led = written.led[CSetting::kLedCurrent];
    EXPECT_EQ(led[0][0], 100);
    EXPECT_EQ(led[0][1], before.led[CSetting::kLedCurrent][0][1]); // out of range: kept
    EXPECT_EQ(led[0][2], before.led[CSetting::kLedCurrent][0][2]);
    EXPECT_EQ(led[1][0], before.led[CSetting::kLedCurrent][1][0]);
    EXPECT_EQ(led[1][2], 200);
}

TEST_F(MainDialogTest, CmosMonitorOpensTheSensorMonitorWithMonitoringOff)
{
    Attach(Model::QF7410A, "0.13", kRoleFactory);
    CKorvoToolDlg dlg;
    Run(dlg, {[] { EXPECT_EQ(automation::Click("CM&OS Monitor..."), ""); },
              [&] {
                  auto* monitor = dynamic_cast<CMoniSnsDlg*>(automation::Active());
                  ASSERT_NE(monitor, nullptr);
                  // Opened by the button, the monitor waits for the user, whereas the sensor
                  // monitor role starts it running.
                  EXPECT_FALSE(monitor->Monitoring());
                  EXPECT_EQ(automation::Click("&Close"), "");
              },
              Close(dlg)});
}

TEST_F(MainDialogTest, SensorMonitorStartEndsAtACommandError)
{
    Attach(Model::QF7410A, "0.13", kRoleSensorMonitor);
    const CommandBlock read = cmd::ReadAdjustData();
    // The opcode is taken from the command builder, so the test follows if the command changes.
    // The failure hits the read of the adjustment data, which comes before any preset is written.
    m_rig->device->FailOpcode(read.cdb.GetData()[0], -1, {2, 0x04, 0x00}, 1);
    CKorvoToolDlg dlg;
    dlg.SetSensorMonitorPresets(m_dir / "none.ini", "Monitor");
    std::size_t sent = 0;
    Run(dlg, {[&] {
                  auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                  ASSERT_NE(box, nullptr);
                  EXPECT_TRUE(box->TopMost());
                  // Counted while the error box is up. If the number is the same after the answer,
                  // no command followed the failed read, so neither a write nor the monitor's own
                  // reads took place.
                  sent = m_rig->target.Count();
                  EXPECT_EQ(automation::Answer(ui::IDOK), "");
              },
              // Nothing is written and the monitor does not open.
              [&] { EXPECT_EQ(m_rig->target.Count(), sent); }, Close(dlg)});
}

} // namespace
