/*
 * Runs small text scripts against modal dialogs on a headless backend and checks the return code,
 * the printed output and the error text. Most tests go through one helper that builds a new
 * backend, runner and dialog for each script, so scripts share no dialog state. A runner takes the
 * script and two streams, then an optional host command, and finally Run, whose callback opens the
 * dialog that the script lines act on. A script has to close what it opened or finish with "end",
 * because running out of lines with a window still open counts as a failure. The last test checks
 * which clock is current while a backend exists and afterwards.
 */
#include "ui/AllControlsDlg.h"
#include "ui/PasswordDialog.h"
#include "ui/ScriptRunner.h"
#include "ui/Dialog.h"
#include "platform/Clock.h"
#include "ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ui;

namespace {

// What one run leaves behind: code is 0 when the whole script succeeded and 1 when a line failed,
// out holds the print and dump text, and err says which line failed and why.
struct Outcome {
    int code;
    std::string out, err;
};

Outcome RunOnAllControls(const std::string& script)
{
    // Declared first so that it is destroyed last, after the runner and the dialog that work on
    // top of it.
    CHeadlessBackend backend;
    std::ostringstream out, err;
    CScriptRunner runner(script, out, err);
    // The dialog is built inside the callback, so it lives only while Run is active; DoModal
    // returns once the script, or the end of the run, has closed it.
    const int code = runner.Run([] {
        CAllControlsDlg dlg;
        dlg.DoModal();
    });
    return {code, out.str(), err.str()};
}

// The order of lines matters, as each expect relies on the state left by earlier lines. Controls
// can be named by number or by caption, with or without the ampersand: "&Push" and "Push" reach
// the same button. The numeric field 113 drops the "x" of "4x2" and keeps 42. A wait of 350 ms
// lets the counter in 144 reach 3, one step per full 100 ms. The file answer has no extension, and
// 114 then shows it with ".mot". The closing Enter ends the dialog, so nothing stays open; the
// dump has to come before it.
const char* kTour = R"(# every command that a headless run supports
expect 116 Right
click &Push
answer ok "Push pressed."
expect 116 "Answer: OK"
click Push
answer cancel
expect 116 "Answer: Cancel"
type 111 "a name that is far too long"
print 111
type 113 "4x2"
expect 113 42
type 112 secret
print 112
expect 112 secret
select 122 Duplex
expect 117 Duplex
select 123 0
expect 117 Red
select 121 "Rear sensor"
expect 117 "Rear sensor"
check 102 on
check Push-like on
check 105 on
wait 350
expect 144 3
key F1 111
answer ok "No help for the test dialog."
click Browse...
answer-file /tmp/fw/QF7410A
expect 114 /tmp/fw/QF7410A.mot
dump
key Enter 111
)";

TEST(ScriptRunner, DrivesEveryKindOfCommandHeadless)
{
    const Outcome o = RunOnAllControls(kTour);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The two print lines come first in the output. Printing 112 gives six stars for "secret",
    // although expect 112 compares with the real text and passes.
    const std::string head = "a name that is f\n******\n";
    // An ASSERT, so a wrong start ends the test before the long search below; substr simply
    // returns less if the output is shorter than head.
    ASSERT_EQ(o.out.substr(0, head.size()), head); // edit limit 16; password masked
    // Each fragment is searched for on its own, so their relative order is not checked. The graph
    // fragments skip the middle points but join the end of one curve to the start of the next: the
    // first runs from 0 to 63 * 2 = 126, and the following line begins at 40. Checking radio 105
    // also shows 104 unchecked.
    for (const char* line : {"dialog \"All Controls\"\n",
                             "102 check \"&Check\" visible=1 enabled=1 checked=1\n",
                             "103 check \"Push-&like\" visible=1 enabled=1 checked=1\n",
                             "104 radio \"Radio &A\" visible=1 enabled=1 checked=0\n",
                             "105 radio \"Radio &B\" visible=1 enabled=1 checked=1\n",
                             "112 edit \"******\" visible=1 enabled=1 checked=0\n",
                             "115 edit \"Line one\\nLine two\\nLine three\" visible=1 enabled=1 checked=0\n",
                             // selections, ranges, pictures and a list view's rows
                             "122 combo \"Duplex\" visible=1 enabled=1 checked=0 selected=1\n",
                             "123 comboex \"Red\" visible=1 enabled=1 checked=0 selected=0\n",
                             "121 listview \"\" visible=1 enabled=1 checked=0 selected=1 rows=3\n"
                             "  row \"Front sensor\" \"On\"\n  row \"Rear sensor\" \"Off\"\n"
                             "  row \"Cover\" \"Closed\"\n",
                             "131 trackbar \"\" visible=1 enabled=1 checked=0 pos=30 range=0..100\n",
                             "135 scrollbar \"\" visible=1 enabled=1 checked=0 pos=0 range=0..50\n",
                             "136 progress \"\" visible=1 enabled=1 checked=0 pos=3 range=0..10\n",
                             "141 picture \"\" visible=1 enabled=1 checked=0 picture=128\n",
                             // a graph's numbers: three curves of 64 points, 40 apart, step 2
                             "142 graph \"\" visible=1 enabled=1 checked=0 range=0..255 curves=3\n  curve 0 2 4 ",
                             " 124 126\n  curve 40 42 ", " 164 166\n  curve 80 82 ", " 204 206\n",
                             "child \"Child\"\n"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << " in\n" << o.out;
}

TEST(ScriptRunner, ScrollAndSpinMoveTrackBarsScrollBarsAndUpDownControls)
{
    // The track bar starts at 30: page-down adds 10 to give 40, line-up takes 1 to give 39, the
    // thumb goes straight to 75, and bottom goes to the end of the range, 100. Control 132 follows
    // each move. The scroll bar goes from 0 to 10 and then 11. Two spins up and one down leave 133
    // one higher than it began, at 6.
    const Outcome o = RunOnAllControls(R"(scroll 131 page-down
expect 132 40
scroll 131 line-up
expect 132 39
scroll 131 thumb 75
expect 132 75
scroll 131 bottom
expect 132 100
scroll 135 page-down
scroll 135 line-down
print 135
spin 134 up
spin 134 up
spin 134 down
expect 133 6
dump
click Cancel
)");
    EXPECT_EQ(o.code, 0) << o.err;
    for (const char* line : {"131 trackbar \"\" visible=1 enabled=1 checked=0 pos=100 range=0..100\n",
                             "135 scrollbar \"\" visible=1 enabled=1 checked=0 pos=11 range=0..50\n",
                             "143 preview \"\" visible=1 enabled=1 checked=0 image=32x32 zoom=0 scroll=0,0\n"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << " in\n" << o.out;
}

TEST(ScriptRunner, SameScriptSameOutputEveryRun)
{
    // The waits pass on the backend's virtual clock, so the counter values do not depend on how
    // fast the machine is and both outputs can be compared byte for byte.
    const std::string script = "wait 250\ndump\nwait 1000\ndump\nclick Cancel\n";
    const Outcome a = RunOnAllControls(script);
    const Outcome b = RunOnAllControls(script);
    EXPECT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    // After 250 ms two full steps of 100 ms have passed. By 1250 ms there would have been twelve,
    // but the counter stays at 10.
    EXPECT_NE(a.out.find("144 bigtext \"2\""), std::string::npos);
    EXPECT_NE(a.out.find("144 bigtext \"10\""), std::string::npos); // the timer stopped at the end
}

TEST(ScriptRunner, FailuresSayWhatWasExpectedAndWhatWasThere)
{
    // The error is a part of the expected message, not all of it. In the password case "abc" and
    // "abd" both appear as "***", so a mismatch is reported without revealing either text. While a
    // message box is open, a click on the dialog beneath is refused until the box is answered. The
    // final "dump" case succeeds as a command, yet the run fails because the dialog is still open
    // when the script ends.
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"expect 116 Left\n", "line 1 (expect 116 Left): expected \"Left\", found \"Right\""},
        {"type 112 abc\nexpect 112 abd\n", "expected \"***\", found \"***\""},
        {"click Push\n", "nothing left to answer the open message box \"Push pressed.\""},
        {"click Push\nanswer ok Other\n", "expected \"Other\", found \"Push pressed.\""},
        {"click Push\nclick Cancel\n", "nothing left to answer"},
        {"answer ok\n", "no message box is open"},
        {"click Browse...\nclick OK\n", "unanswered file dialog \"Open Firmware\""},
        {"click 999\n", "no control \"999\" in dialog \"All Controls\""},
        {"type 114 x\n", "is not an editable edit field"},
        {"select 122 Quadruplex\n", "has no item \"Quadruplex\""},
        {"wait-for Nothing 300\n", "\"Nothing\" did not open within 300 ms"},
        {"screenshot x.png\n", "the headless backend takes no screenshots"},
        {"frobnicate\n", "line 1: unknown command frobnicate"},
        {"click\n", "line 1: wrong number of arguments"},
        {"scroll 131 sideways\n", "unknown scroll request sideways"},
        {"scroll 131 thumb\n", "a thumb move needs its position"},
        {"scroll 131 top 5\n", "a thumb move needs its position"},
        {"scroll 111 top\n", "is not a track bar or scroll bar"},
        {"spin 133 up\n", "is not an up-down control"},
        {"spin 134 left\n", "expected up or down"},
        {"dump\n", "nothing left to answer the open dialog \"All Controls\""},
    };
    for (const auto& c : cases) {
        // Every case gets its own dialog, so text typed or a box opened by one cannot affect the
        // next.
        const Outcome o = RunOnAllControls(c.script);
        EXPECT_EQ(o.code, 1) << c.script;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.script << "\n" << o.err;
    }
}

// A resizable dialog that tells what sizes it was given.
class CSizesDlg : public CDialog {
public:
    // Control 12 receives the size text. Button 2 needs no handler here: clicking "Close" is
    // enough for the base class to end the dialog.
    CSizesDlg()
        : CDialog(ParseDialogTemplate("dialog 9101\ncaption \"Sizes\"\nstyle resizable\n"
                                      "control 10 edit \"\" at=0,0\n"
                                      "control 11 edit \"\" multiline readonly grow=xy font=\"FixedSys\",14,fixed at=1,0\n"
                                      "control 12 static \"\" at=2,0\n"
                                      "control 2 button \"Close\" at=3,0\n"))
    {
    }

protected:
    // Puts the size where a script can read it through "expect 12"; each call replaces the
    // previous text.
    void OnSize(int w, int h) override { SetDlgItemText(12, std::to_string(w) + "x" + std::to_string(h)); }
};

// The first dump shows size=0x0 and no text in 12, so OnSize has not run before the first resize.
// Later, 640x480 is checked by expect and 300x200 by the second dump. The whole output is
// compared, which also shows that a dump lists grow and font but not multiline or readonly.
TEST(ScriptRunner, ResizableDialogShowsItsSizeGrowAndFontAndTakesResize)
{
    CHeadlessBackend backend;
    std::ostringstream out, err;
    CScriptRunner runner("dump\nresize 640 480\nexpect 12 640x480\nresize 300 200\ndump\nclick Close\n", out, err);
    const int code = runner.Run([] {
        CSizesDlg dlg;
        dlg.DoModal();
    });
    EXPECT_EQ(code, 0) << err.str();
    EXPECT_EQ(out.str(), "dialog \"Sizes\" resizable size=0x0\n"
                         "10 edit \"\" visible=1 enabled=1 checked=0\n"
                         "11 edit \"\" visible=1 enabled=1 checked=0 grow=xy font=\"FixedSys\",14,fixed\n"
                         "12 static \"\" visible=1 enabled=1 checked=0\n"
                         "2 button \"Close\" visible=1 enabled=1 checked=0\n"
                         "dialog \"Sizes\" resizable size=300x200\n"
                         "10 edit \"\" visible=1 enabled=1 checked=0\n"
                         "11 edit \"\" visible=1 enabled=1 checked=0 grow=xy font=\"FixedSys\",14,fixed\n"
                         "12 static \"300x200\" visible=1 enabled=1 checked=0\n"
                         "2 button \"Close\" visible=1 enabled=1 checked=0\n");
}

// "resize wide 480" reports the bad number although this dialog has no sizing border either, so
// the arguments are checked before the border.
TEST(ScriptRunner, ResizeIsRefusedWithoutASizingBorder)
{
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"resize 640 480\n", "dialog \"All Controls\" has no sizing border"},
        {"resize 640\n", "wrong number of arguments"},
        {"resize wide 480\n", "expected a width and a height in pixels"},
    };
    for (const auto& c : cases) {
        const Outcome o = RunOnAllControls(c.script);
        EXPECT_EQ(o.code, 1) << c.script;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.script << "\n" << o.err;
    }
}

TEST(ScriptRunner, WaitForAndEnd)
{
    const Outcome o =
        RunOnAllControls("click Push\nwait-for \"All Controls\" 1000\nanswer cancel\nprint 116\nclick Push\nend\n");
    // The message box has the caption of its dialog, so wait-for sees it at once; end
    // closes everything that is open, the message box included.
    EXPECT_EQ(o.code, 0) << o.err;
    // Only print writes here; click, wait-for and answer add nothing to the output. The second
    // Push leaves a box open, and "end" still lets the run return 0.
    EXPECT_EQ(o.out, "Answer: Cancel\n");
}

TEST(ScriptRunner, PasswordDialogByScript)
{
    CHeadlessBackend backend;
    std::ostringstream out, err;
    CScriptRunner runner("expect 1000 \"\"\ntype 1000 QUAIL\nkey Enter 1000\n", out, err);
    // Lives outside the callback so that the password can still be read after Run has returned.
    CPasswordDialog dlg;
    int result = 0;
    EXPECT_EQ(runner.Run([&] { result = dlg.DoModal(); }), 0) << err.str();
    // result starts at 0, so IDOK can only come from DoModal: Enter in the edit field acts as the
    // OK button.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.Password(), "QUAIL");
}

} // namespace

TEST(ScriptRunner, HostCommandsRunInScriptOrderAndReportTheirErrors)
{
    CHeadlessBackend backend;
    std::ostringstream out, err;
    CScriptRunner runner("type 111 before\n"
                         "host plug \"the scanner\"\n"
                         "host refuse\n"
                         "type 111 after\n"
                         "end\n",
                         out, err);
    std::vector<std::string> seen;
    std::string textAtHost;
    // Points at the dialog only while it exists: set before DoModal and cleared before the
    // callback returns, so the host command cannot reach a destroyed dialog.
    CAllControlsDlg* open = nullptr;
    // Receives the words after "host", with a quoted phrase as one argument. The text "refused"
    // returned for the second command ends up in the error stream after the script line, and the
    // run returns 1.
    runner.SetHostCommand([&](const std::vector<std::string>& args) -> std::string {
        seen.insert(seen.end(), args.begin(), args.end());
        if (args[0] == "plug" && open)
            textAtHost = open->GetDlgItemText(111);
        return args[0] == "refuse" ? "refused" : "";
    });
    const int code = runner.Run([&] {
        CAllControlsDlg dlg;
        open = &dlg;
        dlg.DoModal();
        open = nullptr;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"plug", "the scanner", "refuse"}));
    // Shows that the first type had already taken effect when the host command ran, and the second
    // had not.
    EXPECT_EQ(textAtHost, "before");
    EXPECT_NE(err.str().find("(host refuse): refused"), std::string::npos) << err.str();

    // This runner was given no host command, so its "host" line makes the run return 1. It writes
    // to the same streams, which is why err is checked before it starts.
    CScriptRunner without("host plug\n", out, err);
    EXPECT_EQ(without.Run([] {}), 1);
}

// The inner blocks destroy each backend before the next step. By default the current clock is the
// backend's own object, compared by address; with Time::Real it is a RealClock, recognised by its
// type. Once both backends are gone, the current clock must be a RealClock.
TEST(HeadlessBackend, TestsRunOnTheVirtualClockAndRunsOfTheToolOnTheRealOne)
{
    {
        ui::CHeadlessBackend backend;
        EXPECT_EQ(&platform::GetClock(), &backend.Clock());
    }
    {
        ui::CHeadlessBackend backend(ui::CHeadlessBackend::Time::Real);
        EXPECT_NE(dynamic_cast<platform::RealClock*>(&platform::GetClock()), nullptr);
    }
    EXPECT_NE(dynamic_cast<platform::RealClock*>(&platform::GetClock()), nullptr);
}
