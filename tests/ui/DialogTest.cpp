/*
 * Checks the dialog layer on a headless backend with virtual time: timers, nested modal loops,
 * messages, keys, wizard pages, message boxes and the password dialog. Most tests queue steps in
 * the driver and then enter DoModal, whose loop runs them, so the queued code executes while the
 * dialog is open and has to end it. A click that opens a further dialog is followed by a separate
 * step, which runs in the new dialog's loop. Time moves when a step lets it pass, which makes the
 * due times exact.
 */
#include "ui/AllControlsDlg.h"
#include "ui/Automation.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/PasswordDialog.h"
#include "ui/PropertySheet.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"

#include "app/base/UserException.h"
#include "ui/StepDriver.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace ui;
using namespace std::chrono_literals;

namespace {

CWindowManager& Wm() { return CWindowManager::Get(); }

// Lets virtual time pass, firing timers and delivering posts as they fall due.
void Pass(CHeadlessBackend& be, std::chrono::milliseconds d) { testsupport::PassVirtualTime(be.Clock(), d); }

// Milliseconds on the backend's virtual clock, so the timer log holds exact numbers that do not
// depend on the machine's speed.
long long Ms(CHeadlessBackend& be, std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(be.Clock().Now() - start).count();
}

CDialogTemplate Tmpl(const std::string& body)
{
    return ParseDialogTemplate("dialog 1\ncaption \"T\"\n" + body);
}

// Buttons 1 and 2 have the ids of IDOK and IDCANCEL. Button 13 has no meaning of its own, and
// several tests handle it to open a dialog or raise an exception.
const char* kSimple = R"(control 10 edit ""
control 11 edit ""
control 13 button "Other"
control 1 button "OK" default
control 2 button "Cancel"
)";

// The backend is declared first, so it exists before the driver and outlives it. The aliases below
// share this class and merely give the groups of tests their own names.
struct Fixture : ::testing::Test {
    CHeadlessBackend backend;
    StepDriver driver;
};

using Timers = Fixture;

TEST_F(Timers, FireInDueOrderAndCanBeRestartedAndKilled)
{
    struct Dlg : CDialog {
        Dlg(CHeadlessBackend& b) : CDialog(Tmpl(kSimple)), be(b), start(b.Clock().Now()) {}
        bool OnInitDialog() override
        {
            SetTimer(1, 100);
            SetTimer(2, 250);
            SetTimer(3, 12000);
            return true;
        }
        void OnTimer(int id) override
        {
            log += std::to_string(Ms(be, start)) + ":" + std::to_string(id) + " ";
            // Kills the timer from inside its own handler, at its second tick, so a third one
            // would show up in the log.
            if (id == 2 && ++fired2 == 2)
                KillTimer(2);
        }
        CHeadlessBackend& be;
        std::chrono::steady_clock::time_point start;
        std::string log;
        int fired2 = 0;
    } dlg(backend);
    // The first step runs to 300 ms and the second restarts timer 1 there, so it ticks at 400, 500
    // and on to 800. At 500 ms both timers are due, and the tick of timer 2 is expected first.
    driver.Then([&] { Pass(backend, 300ms); })
        .Then([&] {
            dlg.SetTimer(1, 100); // restart: the next tick is 100 ms from now
            Pass(backend, 500ms);
        })
        .Then([&] {
            dlg.KillTimer(3);
            // Goes on from 800 to 12800 ms, past the 12000 at which timer 3 would have fired had
            // it not been killed.
            Pass(backend, 12000ms);
            dlg.EndDialog(5);
        });
    EXPECT_EQ(dlg.DoModal(), 5);
    // Compares just the beginning, because timer 1 goes on ticking during the last 12 seconds. The
    // searches below cover the rest of the log.
    const std::string expected = "100:1 200:1 250:2 300:1 400:1 500:2 500:1 600:1 700:1 800:1 ";
    EXPECT_EQ(dlg.log.substr(0, expected.size()), expected);
    // Timer 2 was killed at its second tick and timer 3 before its first: only 1 goes on.
    EXPECT_EQ(dlg.log.find(":2", expected.size()), std::string::npos);
    EXPECT_EQ(dlg.log.find(":3"), std::string::npos);
    EXPECT_TRUE(Wm().Failures().empty());
}

TEST_F(Timers, TwelveSecondTimerAndTimersOfTheDialogBelowKeepRunning)
{
    struct Inner : CDialog {
        Inner() : CDialog(Tmpl(kSimple)) {}
    };
    struct Outer : CDialog {
        Outer() : CDialog(Tmpl(kSimple)) {}
        bool OnInitDialog() override
        {
            SetTimer(7, 12000);
            return true;
        }
        void OnTimer(int) override { ++ticks; }
        bool OnCommand(int id, int) override
        {
            if (id != 13)
                return false;
            // The inner loop runs inside the outer dialog's handler, so the outer OnCommand has
            // not returned while the time passes. Its timer must be served by the inner loop.
            Inner in;
            in.DoModal();
            return true;
        }
        int ticks = 0;
    } outer;
    driver.Then([&] { automation::Click("13"); })
        .Then([&] { Pass(backend, 11999ms); })
        .Then([&] {
            EXPECT_EQ(outer.ticks, 0);
            Pass(backend, 1ms);
            EXPECT_EQ(outer.ticks, 1);
            automation::Click("Cancel");
        })
        .Then([&] { outer.EndDialog(0); });
    outer.DoModal();
    EXPECT_EQ(outer.ticks, 1);
}

using Modal = Fixture;

TEST_F(Modal, NestedDialogsDisableTheOneBelowAndReturnAnyResult)
{
    struct Level : CDialog {
        Level(int n, std::vector<int>& results) : CDialog(Tmpl(kSimple)), depth(n), out(results) {}
        bool OnCommand(int id, int) override
        {
            if (id != 13)
                return false;
            // Each press of button 13 opens one more level from within the handler. The innermost
            // dialog ends first, so its result is stored first.
            Level next(depth + 1, out);
            out.push_back(next.DoModal());
            return true;
        }
        int depth;
        std::vector<int>& out;
    };
    std::vector<int> results;
    Level first(1, results);
    Wm().SetMainWindow(&first);
    auto active = [] { return automation::Active(); };
    driver.Then([&] { automation::Click("13"); })
        .Then([&] {
            EXPECT_FALSE(first.WindowEnabled());
            automation::Click("13");
        })
        .Then([&] {
            // The first dialog and the two opened from it. Entry 1 of the stack is the middle one,
            // disabled by the dialog above it, while the main window stays the first.
            ASSERT_EQ(Wm().LoopDepth(), 3);
            EXPECT_FALSE(Wm().ModalStack()[1]->WindowEnabled());
            EXPECT_TRUE(active()->WindowEnabled());
            EXPECT_EQ(Wm().MainWindow(), &first);
            // Results need not be button ids: a negative number and the largest int must come back
            // unchanged.
            active()->EndDialog(-123456789);
        })
        .Then([&] {
            EXPECT_TRUE(active()->WindowEnabled());
            active()->EndDialog(0x7fffffff);
        })
        .Then([&] {
            EXPECT_TRUE(first.WindowEnabled());
            first.EndDialog(0);
        });
    EXPECT_EQ(first.DoModal(), 0);
    EXPECT_EQ(results, (std::vector<int>{-123456789, 0x7fffffff}));
    // Set before the run and not reset by the test, so closing the dialog must have cleared it.
    EXPECT_EQ(Wm().MainWindow(), nullptr);
}

TEST_F(Modal, DialogOpenedFromAnotherDialogsDestruction)
{
    struct Next : CDialog {
        Next() : CDialog(ParseDialogTemplate(std::string("dialog 2\ncaption \"Next\"\n") + kSimple)) {}
    };
    struct First : CDialog {
        First() : CDialog(Tmpl(kSimple)) {}
        void OnDestroy() override
        {
            // Runs a complete modal dialog while the first one is being destroyed. Its result goes
            // into a member, as the first dialog's own result is already decided.
            Next n;
            nextResult = n.DoModal();
            nextCaption = seenCaption;
        }
        int nextResult = 0;
        std::string nextCaption, seenCaption;
    } first;
    driver.Then([&] { automation::Click("OK"); })
        .Then([&] {
            first.seenCaption = automation::Active()->Caption();
            // The first dialog's loop has already been left, so the count covers just the new one.
            EXPECT_EQ(Wm().LoopDepth(), 1);
            automation::PressKey(Key::Escape);
        });
    // The OK that closed the first dialog must survive the Cancel of the dialog opened during its
    // destruction.
    EXPECT_EQ(first.DoModal(), IDOK);
    EXPECT_EQ(first.nextResult, IDCANCEL);
    EXPECT_EQ(first.nextCaption, "Next");
}

TEST_F(Modal, UserAbortIsSilentOtherExceptionsLeaveDoModal)
{
    struct Dlg : CDialog {
        Dlg() : CDialog(Tmpl(kSimple)) {}
        bool OnCommand(int id, int) override
        {
            if (id == 13)
                AfxThrowUserException();
            if (id == 10)
                return false;
            if (id == IDOK)
                throw std::runtime_error("broken handler");
            return false;
        }
    } dlg;
    driver.Then([&] { automation::Click("13"); })
        .Then([&] {
            EXPECT_EQ(Wm().LoopDepth(), 1); // the user abort ended only the handler
            automation::Click("OK");
        });
    // The exception passes through the modal loop to the caller. The checks after it show that the
    // loop count and the window were still cleaned up on the way out.
    EXPECT_THROW(dlg.DoModal(), std::runtime_error);
    EXPECT_EQ(Wm().LoopDepth(), 0);
    EXPECT_FALSE(dlg.IsWindow());
}

// No step is queued, so nobody could ever end the dialog. The loop must notice this, return the
// aborted result and leave one failure that names the dialog by its caption.
TEST_F(Modal, NothingLeftToDriveFailsInsteadOfBlocking)
{
    CDialog dlg(Tmpl(kSimple));
    EXPECT_EQ(dlg.DoModal(), kAbortedResult);
    ASSERT_EQ(Wm().Failures().size(), 1u);
    EXPECT_NE(Wm().Failures()[0].find("dialog \"T\""), std::string::npos);
}

using Messages = Fixture;

TEST_F(Messages, PostsFromWorkerThreadsArriveInOrderOnTheDialogThread)
{
    struct Dlg : CDialog {
        Dlg() : CDialog(Tmpl(kSimple)) {}
        LResult OnMessage(unsigned msg, WParam w, LParam l) override
        {
            // Once a message has arrived on another thread the flag stays false, whatever comes
            // later.
            onGui = onGui && std::this_thread::get_id() == gui;
            // One sender puts its number in the first parameter and the other in the second, so
            // both are shown to arrive. The vectors need no lock as long as messages are delivered
            // on the dialog's thread, which is what the flag checks.
            if (msg == WM_APP + 6)
                a.push_back(static_cast<int>(w));
            if (msg == WM_USER + 4)
                b.push_back(static_cast<int>(l));
            return 0;
        }
        std::thread::id gui = std::this_thread::get_id();
        bool onGui = true;
        std::vector<int> a, b;
    } dlg;
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i)
        expected.push_back(i);
    driver
        .Then([&] {
            std::thread t1([&] {
                for (int i = 0; i < 200; ++i)
                    dlg.PostMessage(WM_APP + 6, static_cast<WParam>(i), 0);
            });
            std::thread t2([&] {
                for (int i = 0; i < 200; ++i)
                    dlg.PostMessage(WM_USER + 4, 0, i);
            });
            // Both senders have finished before the step ends, so the following step can expect
            // the full lists. Order is checked per sender; how the two mix is left open.
            t1.join();
            t2.join();
        })
        .Then([&] {
            EXPECT_EQ(dlg.a, expected);
            EXPECT_EQ(dlg.b, expected);
            dlg.EndDialog(0);
        });
    dlg.DoModal();
    EXPECT_TRUE(dlg.onGui);
    EXPECT_FALSE(dlg.PostMessage(WM_APP, 0, 0)); // no window any more
}

TEST_F(Messages, SendMessageToTheHostedChildDialogIsSynchronous)
{
    CAllControlsDlg dlg;
    driver.Then([&] {
        // The reply 42 for 21 comes back from the call itself, and control 201 already shows the
        // value in the same step, with no turn of the loop between.
        EXPECT_EQ(dlg.Child().SendMessage(CAllControlsChildDlg::kSetValue, 21, 0), 42);
        std::string text;
        automation::Read("201", text);
        EXPECT_EQ(text, "21");
        dlg.EndDialog(0);
    });
    dlg.DoModal();
    EXPECT_FALSE(dlg.Child().IsWindow());
}

using Keys = Fixture;

TEST_F(Keys, AcceleratorAndEnterEscapeOverrides)
{
    // Each mode switches one override on: swallowing the key before it becomes a command, ignoring
    // OK and Cancel, or treating the OK command as handled.
    enum Mode { Normal, SwallowEnterIn10, IgnoreKeys, OkDoesNotClose };
    struct Dlg : CDialog {
        Dlg(Mode m) : CDialog(Tmpl(kSimple)), mode(m) {}
        bool OnInitDialog() override
        {
            SetAccelerator(Key::F1, 9100);
            return true;
        }
        bool PreTranslateKey(Key key, int focus) override
        {
            // True uses the key up. No command follows, which is why the log stays empty in that
            // case, while Enter in control 11 still closes the dialog.
            return mode == SwallowEnterIn10 && key == Key::Enter && focus == 10;
        }
        bool OnCommand(int id, int) override
        {
            log += std::to_string(id) + " ";
            // True marks the command as handled. For IDOK this keeps OnOK from closing the dialog,
            // yet the id is in the log already.
            return id == 9100 || id == 13 || (mode == OkDoesNotClose && id == IDOK);
        }
        void OnOK() override
        {
            // The closing is done by the base class, so leaving out this call keeps the dialog
            // open although the command arrived.
            if (mode != IgnoreKeys)
                CDialog::OnOK();
        }
        void OnCancel() override
        {
            if (mode != IgnoreKeys)
                CDialog::OnCancel();
        }
        Mode mode;
        std::string log;
    };
    struct Case {
        Mode mode;
        Key key;
        const char* focus;
        bool staysOpen;
        int result;
        const char* log;
    } cases[] = {
        {Normal, Key::F1, "10", true, 0, "9100 "},
        {Normal, Key::F1, "1", true, 0, "9100 "}, // whatever control has the focus
        {Normal, Key::Enter, "10", false, IDOK, "1 "},
        {Normal, Key::Enter, "13", true, 0, "13 "}, // a focused push button is pressed
        {Normal, Key::Escape, "10", false, IDCANCEL, "2 "},
        {SwallowEnterIn10, Key::Enter, "10", true, 0, ""},
        {SwallowEnterIn10, Key::Enter, "11", false, IDOK, "1 "},
        {IgnoreKeys, Key::Enter, "10", true, 0, "1 "},
        {IgnoreKeys, Key::Escape, "10", true, 0, "2 "},
        {OkDoesNotClose, Key::Enter, "11", true, 0, "1 "},
        {OkDoesNotClose, Key::Escape, "11", false, IDCANCEL, "2 "},
    };
    for (const auto& c : cases) {
        Dlg dlg(c.mode);
        bool open = false;
        // The second step gets its turn during the run only if the key did not close the dialog.
        // It then ends the dialog with 0, the result expected of the cases that stay open.
        driver.Then([&] { automation::PressKey(c.key, c.focus); }).Then([&] {
            open = true;
            dlg.EndDialog(0);
        });
        const int r = dlg.DoModal();
        const std::string what = "mode " + std::to_string(c.mode) + " key " + std::to_string(int(c.key)) +
                                 " focus " + c.focus;
        EXPECT_EQ(open, c.staysOpen) << what;
        EXPECT_EQ(r, c.result) << what;
        EXPECT_EQ(dlg.log, c.log) << what;
        // A dialog closed by its key leaves the second step queued. It is run here, after the
        // checks because it sets open, and within the loop body because it refers to this case's
        // locals.
        while (driver.Left())
            driver.Step();
    }
}

using Wizard = Fixture;

TEST_F(Wizard, NavigationFollowsThePagesAnswers)
{
    struct Page : CPropertyPage {
        Page(int id) : CPropertyPage(ParseDialogTemplate("dialog " + std::to_string(id) + "\ncaption \"P" +
                                                         std::to_string(id) + "\"\ncontrol 50 edit \"\"\n")) {}
        // Sets the buttons anew on entry, so they fit the page however it was reached.
        bool OnSetActive() override
        {
            ++activations;
            GetSheet()->SetWizardButtons(buttons);
            return true;
        }
        // With no answer left it returns 0, which lets the sheet go to the next page in order. An
        // answer of -1 stays on the page, and a template id jumps to that page.
        int OnWizardNext() override { return nextAnswers.empty() ? 0 : Pop(); }
        int Pop()
        {
            int r = nextAnswers.front();
            nextAnswers.erase(nextAnswers.begin());
            return r;
        }
        unsigned buttons = PSWIZB_NEXT;
        std::vector<int> nextAnswers;
        int activations = 0;
    };
    Page p1(301), p2(302), p3(303), p4(304);
    p2.buttons = PSWIZB_BACK | PSWIZB_NEXT;
    p2.nextAnswers = {-1, 304}; // stay once, then jump to the last page
    p3.buttons = PSWIZB_BACK | PSWIZB_NEXT;
    p4.buttons = PSWIZB_BACK | PSWIZB_FINISH;
    CPropertySheet sheet("Checker");
    for (Page* p : {&p1, &p2, &p3, &p4})
        sheet.AddPage(*p);
    sheet.SetWizardMode();
    // Writes the page's id and a mark for Back, Next and Finish: + for enabled, - for visible but
    // disabled, a dot for hidden.
    auto shown = [&] {
        std::string s = std::to_string(sheet.GetActivePage()->Template().id);
        for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH}) {
            const CControl& c = sheet.Item(id);
            s += c.Visible() ? (c.Enabled() ? " +" : " -") : " .";
        }
        return s;
    };
    std::vector<std::string> seen;
    // Each step notes what is shown before it acts, so an entry of the list is the result of the
    // step before. Page 302 uses up its answers on the first two presses of Next and lets the
    // third one lead to 303.
    driver.Then([&] { seen.push_back(shown()); automation::Click("&Next >"); })
        .Then([&] { seen.push_back(shown()); automation::Click(std::to_string(ID_WIZNEXT)); })
        .Then([&] { seen.push_back(shown()); automation::Type("50", "typed on page 302"); automation::Click(std::to_string(ID_WIZNEXT)); })
        .Then([&] { seen.push_back(shown()); automation::Click(std::to_string(ID_WIZBACK)); })
        .Then([&] {
            seen.push_back(shown());
            EXPECT_EQ(p3.activations, 1); // Back goes to the page before, not the one last shown
            automation::Click(std::to_string(ID_WIZBACK));
        })
        .Then([&] { seen.push_back(shown()); automation::Click(std::to_string(ID_WIZNEXT)); })
        .Then([&] { seen.push_back(shown()); automation::Click(std::to_string(ID_WIZNEXT)); })
        .Then([&] { seen.push_back(shown()); automation::PressKey(Key::Enter); }); // Finish
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_TRUE(Wm().Failures().empty()) << Wm().Failures()[0];
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "301 - + .", // Back disabled on the first page
                        "302 + + .",
                        "302 + + .", // the page said stay
                        "304 + . +", // jumped by template id; Finish replaces Next
                        "303 + + .",
                        "302 + + .",
                        "303 + + .",
                        "304 + . +",
                    }));
    // The text outlived leaving and entering the page again and is still readable after the sheet
    // has closed.
    EXPECT_EQ(p2.GetDlgItemText(50), "typed on page 302");
}

// Every page change tells the page being left first, entering the active page again runs
// its activation anew, and closing the sheet (by any way) tells the active page once.
TEST_F(Wizard, TheLeftPageHearsFirstAndTheActivePageCanBeEnteredAnew)
{
    struct Page : CPropertyPage {
        Page(int id, std::vector<std::string>& log)
            : CPropertyPage(ParseDialogTemplate("dialog " + std::to_string(id) + "\ncaption \"P\"\n")), events(log)
        {
        }
        bool OnSetActive() override
        {
            events.push_back("enter " + std::to_string(Template().id));
            return true;
        }
        bool OnKillActive() override
        {
            events.push_back("leave " + std::to_string(Template().id));
            // Refuses as many times as keep says and then agrees. With 2, the calls return false,
            // false and true, and keep is 0 afterwards.
            return keep == 0 || keep-- == 0;
        }
        std::vector<std::string>& events;
        int keep = 0; // refusals left
    };
    struct Case {
        const char* what;
        std::function<void(CPropertySheet&, Page&)> steps;
        int result;
        std::vector<std::string> events;
    };
    // Page indices count from 0, so SetActivePage(2) enters page 403. In the last case the two
    // refused changes and the Cancel give three leave events, with no enter event between them.
    const std::vector<Case> cases = {
        {"SetActivePage to another page, then to the active page, then Cancel",
         [](CPropertySheet& s, Page&) {
             s.SetActivePage(2);
             s.SetActivePage(2);
             automation::Click("Cancel");
         },
         IDCANCEL,
         {"enter 401", "leave 401", "enter 403", "leave 403", "enter 403", "leave 403"}},
        {"Back tells the page; the close box tells the active page",
         [](CPropertySheet& s, Page&) {
             s.SetActivePage(1);
             // These pages do not set the buttons when they are entered, so the step has to enable
             // Back before clicking it.
             s.SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
             EXPECT_EQ(automation::Click(std::to_string(ID_WIZBACK)), "");
             automation::CloseWindow();
         },
         IDCANCEL,
         {"enter 401", "leave 401", "enter 402", "leave 402", "enter 401", "leave 401"}},
        {"Finish asks the last page once",
         [](CPropertySheet& s, Page&) {
             s.SetActivePage(2);
             s.SetWizardButtons(PSWIZB_FINISH);
             automation::Click("Finish");
         },
         ID_WIZFINISH,
         {"enter 401", "leave 401", "enter 403", "leave 403"}},
        {"a page that refuses to be left stays, also when entered anew",
         [](CPropertySheet& s, Page& first) {
             first.keep = 2;
             s.SetActivePage(1);
             s.SetActivePage(0);
             EXPECT_EQ(s.GetActiveIndex(), 0);
             automation::Click("Cancel");
         },
         IDCANCEL,
         {"enter 401", "leave 401", "leave 401", "leave 401"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> events;
        Page p1(401, events), p2(402, events), p3(403, events);
        CPropertySheet sheet("Checker");
        for (Page* p : {&p1, &p2, &p3})
            sheet.AddPage(*p);
        sheet.SetWizardMode();
        driver.Then([&] { c.steps(sheet, p1); });
        EXPECT_EQ(sheet.DoModal(), c.result) << c.what;
        EXPECT_TRUE(Wm().Failures().empty()) << c.what;
        EXPECT_EQ(events, c.events) << c.what;
        // Steps still queued would otherwise run in the next case's sheet, when the objects they
        // refer to are gone.
        while (driver.Left())
            driver.Step();
    }
}

using Boxes = Fixture;

TEST_F(Boxes, MessageBoxFromAWorkerIsAnsweredOnTheDialogThread)
{
    struct Dlg : CDialog {
        Dlg() : CDialog(Tmpl(kSimple)) {}
        bool OnInitDialog() override
        {
            // The worker sleeps on the virtual clock and then waits in MessageBox until the box is
            // answered on the dialog's thread.
            worker = std::thread([this] {
                platform::GetClock().SleepFor(100ms);
                answer = MessageBox(this, "スキャナーを続けますか?", "", MB_YESNO | MB_TOPMOST);
            });
            return true;
        }
        std::thread worker;
        // Atomic because the worker writes it and the test reads it. The starting value -5 is no
        // button's id, so an answer that never came would show.
        std::atomic<int> answer{-5};
    } dlg;
    std::string seenCaption;
    driver
        .Then([&] {
            // Time may pass only once the worker is asleep. If the clock moved first, the worker
            // would start its 100 ms afterwards and the box would not be there in the next step.
            ASSERT_TRUE(backend.Clock().WaitForSleepers(1)); // the worker sleeps on the clock
            Pass(backend, 100ms);
        })
        .Then([&] {
            seenCaption = automation::Active()->Caption();
            const std::string text = "スキャナーを続けますか?";
            EXPECT_EQ(automation::Answer(IDYES, &text), "");
        })
        .Then([&] {
            // Cannot hang at this point, as the box was answered in the step before and the worker
            // has nothing else to do.
            dlg.worker.join();
            dlg.EndDialog(0);
        });
    dlg.DoModal();
    // Covers a run whose last step was not reached: destroying a thread that is still joinable
    // ends the whole program.
    if (dlg.worker.joinable())
        dlg.worker.join();
    EXPECT_EQ(dlg.answer.load(), IDYES);
    EXPECT_EQ(seenCaption, "");
    EXPECT_TRUE(Wm().Failures().empty());
}

TEST_F(Boxes, UnansweredBoxFailsWithItsText)
{
    struct Case {
        bool fromWorker;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        // Failures are kept by the window manager across cases, so the list is emptied for the
        // count of one below to hold.
        Wm().ClearFailures();
        int result = -5;
        if (c.fromWorker) {
            // No dialog loop runs: nothing could show the box.
            std::thread t([&] { result = MessageBox(nullptr, "Cover Open.", "", MB_OK); });
            t.join();
            // Without a loop to show it, a box from a worker returns 0 at once. On the test's own
            // thread the box opens, finds no step to answer it and returns the aborted result.
            EXPECT_EQ(result, 0);
        } else {
            result = AfxMessageBox("Cover Open.", MB_OKCANCEL);
            EXPECT_EQ(result, kAbortedResult);
        }
        ASSERT_EQ(Wm().Failures().size(), 1u);
        EXPECT_NE(Wm().Failures()[0].find("\"Cover Open.\""), std::string::npos) << Wm().Failures()[0];
    }
}

TEST_F(Boxes, ButtonsAndEscapeOfEachType)
{
    // Escape answers an OK box with its single button and an OK/Cancel box with Cancel. Enter
    // presses the default button, which is Yes in a Yes/No box.
    struct Case {
        unsigned type;
        Key key;
        int result;
    } cases[] = {
        {MB_OK, Key::Enter, IDOK},         {MB_OK, Key::Escape, IDOK},
        {MB_OKCANCEL, Key::Escape, IDCANCEL}, {MB_YESNO, Key::Enter, IDYES},
    };
    for (const auto& c : cases) {
        driver.Then([&] { automation::PressKey(c.key); });
        EXPECT_EQ(MessageBox(nullptr, "Q", "Cap", c.type), c.result);
    }
    // A Yes/No box has no Escape: it stays until answered.
    driver.Then([&] { automation::PressKey(Key::Escape); }).Then([&] { automation::Answer(IDNO); });
    EXPECT_EQ(MessageBox(nullptr, "Q", "Cap", MB_YESNO), IDNO);
    // Shows that Escape left the box open: had it closed the box, the step with the answer would
    // still be queued.
    EXPECT_EQ(driver.Left(), 0u);
}

using Password = Fixture;

// The same code is typed in all three cases, so an empty password after Cancel or Escape means
// that the typed text was not taken over.
TEST_F(Password, TakesTheTypedCodeOnOkOnly)
{
    struct Case {
        const char* finish;
        int result;
        const char* password;
    } cases[] = {{"OK", IDOK, "plover"}, {"Cancel", IDCANCEL, ""}, {"Escape", IDCANCEL, ""}};
    for (const auto& c : cases) {
        CPasswordDialog dlg;
        driver.Then([&] {
            EXPECT_EQ(automation::Active()->Caption(), "Password");
            EXPECT_EQ(automation::Type("1000", "plover"), "");
            if (std::string(c.finish) == "Escape")
                automation::PressKey(Key::Escape);
            else
                automation::Click(c.finish);
        });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.finish;
        EXPECT_EQ(dlg.Password(), c.password) << c.finish;
        EXPECT_TRUE(dlg.Item(CPasswordDialog::IDC_PASSWORD).HasStyle(StylePassword));
    }
}

} // namespace
