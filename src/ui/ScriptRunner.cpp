/*
 * Turns a script into checked commands and plays them one by one into the dialogs while their
 * modal loops run. The constructor splits and checks the lines, Run installs the runner as driver
 * and opens the dialogs, and the loops call Step when they have nothing to deliver. A line that
 * acts moves m_pos on first, so a dialog it opens continues with the next line from its own loop,
 * while a wait holds m_pos until it is over. Failures are kept in the window manager, whose
 * aborted state stops the script.
 */
#include "ui/ScriptRunner.h"

#include "platform/Clock.h"
#include "ui/Automation.h"
#include "ui/Dialog.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace ui {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

constexpr int kDefaultWaitForMs = 5000;
// Longest sleep of a wait-for between two looks at the active caption, so a dialog that opens
// without a timer is still noticed soon.
constexpr milliseconds kWaitForStep(10);

// Words separated by blanks; "quoted text" is one word with \" \\ \n \t escapes.
bool Split(const std::string& line, std::vector<std::string>& out, std::string& error)
{
    // A quote opens quoted text only at the start of a word: type name "a b" gives three words,
    // but ab"c d" gives the two words ab"c and d".
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) {
                    const char e = line[i++];
                    w += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    w += c;
                }
            }
            if (!closed) {
                error = "unterminated quoted text";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                w += line[i++];
        }
        out.push_back(w);
    }
    return true;
}

// Accepts 0 to 86400000, one day in milliseconds, and refuses trailing text such as 50x. A number
// too large for long comes back from strtol as its limit, so the range check catches it as well.
bool ToMs(const std::string& s, int& ms)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != 0 || v < 0 || v > 24L * 3600 * 1000)
        return false;
    ms = static_cast<int>(v);
    return true;
}

struct Arity {
    const char* word;
    size_t minArgs, maxArgs;
};

// Checked once while parsing, so Execute may read the arguments up to minArgs without a test and
// tests only the optional ones. A new command needs an entry here and a branch in Execute; with
// the entry alone the line would run without effect and without an error.
constexpr Arity kArity[] = {
    {"click", 1, 1},      {"type", 2, 2},   {"select", 2, 2},     {"check", 2, 2},
    {"key", 1, 2},        {"wait", 1, 1},   {"wait-for", 1, 2},   {"answer", 1, 2},
    {"answer-file", 1, 1}, {"expect", 2, 2}, {"print", 1, 1},     {"dump", 0, 0},
    {"screenshot", 1, 1}, {"end", 0, 0},  {"host", 1, 16},   {"close", 0, 0},
    {"resize", 2, 2},
    {"scroll", 2, 3},     {"spin", 2, 2},
};

bool ToPosition(const std::string& s, int& pos)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != 0 || v < -1000000000L || v > 1000000000L)
        return false;
    pos = static_cast<int>(v);
    return true;
}

struct ScrollWord {
    const char* word;
    ScrollCode code;
};

constexpr ScrollWord kScrollWords[] = {
    {"line-up", ScrollCode::LineUp}, {"line-down", ScrollCode::LineDown}, {"page-up", ScrollCode::PageUp},
    {"page-down", ScrollCode::PageDown}, {"top", ScrollCode::Top},      {"bottom", ScrollCode::Bottom},
    {"thumb", ScrollCode::ThumbTrack},
};

CWindowManager& Wm() { return CWindowManager::Get(); }

platform::VirtualClock* Virtual()
{
    return dynamic_cast<platform::VirtualClock*>(&platform::GetClock());
}

// Lets time pass up to `until`: on a virtual clock by advancing it, on the real clock by
// waiting for the toolkit's events.
void PassTime(TimePoint until)
{
    auto& clock = platform::GetClock();
    const TimePoint now = clock.Now();
    if (until <= now)
        return;
    if (auto* v = Virtual()) {
        v->Advance(until - now);
        return;
    }
    Wm().Backend().WaitForEvents(until);
    Wm().Backend().ProcessEvents();
}

} // namespace

// Bad lines are collected instead of thrown, so Run can report all of them together before a
// dialog opens.
CScriptRunner::CScriptRunner(const std::string& script, std::ostream& out, std::ostream& err)
    : m_out(out), m_err(err)
{
    std::istringstream in(script);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        Command c;
        c.line = no;
        c.text = line;
        std::string error;
        if (!Split(line, c.args, error)) {
            m_parseErrors.push_back("line " + std::to_string(no) + ": " + error);
            continue;
        }
        if (c.args.empty() || c.args[0][0] == '#')
            continue;
        const auto* a = std::find_if(std::begin(kArity), std::end(kArity),
                                     [&](const Arity& x) { return c.args[0] == x.word; });
        if (a == std::end(kArity)) {
            m_parseErrors.push_back("line " + std::to_string(no) + ": unknown command " + c.args[0]);
            continue;
        }
        const size_t n = c.args.size() - 1;
        if (n < a->minArgs || n > a->maxArgs) {
            m_parseErrors.push_back("line " + std::to_string(no) + ": wrong number of arguments: " + line);
            continue;
        }
        m_cmds.push_back(std::move(c));
    }
}

CScriptRunner::~CScriptRunner()
{
    if (Wm().Driver() == this)
        Wm().SetDriver(nullptr);
}

// Also sets the aborted state, which ends the open modal loops, so no further line is started.
void CScriptRunner::Fail(const Command& c, const std::string& what)
{
    Wm().Fail("line " + std::to_string(c.line) + " (" + c.text + "): " + what);
}

// AnswerFileDialog uses up lines ahead of m_pos while another line may still be running; they must
// not run a second time.
void CScriptRunner::SkipConsumed()
{
    while (m_pos < m_cmds.size() && m_cmds[m_pos].consumed)
        ++m_pos;
}

int CScriptRunner::Run(const std::function<void()>& openDialogs)
{
    // A failure left from an earlier run would make RunModal return at once without opening its
    // dialog.
    Wm().ClearFailures();
    if (!m_parseErrors.empty()) {
        for (const auto& e : m_parseErrors)
            m_err << e << "\n";
        return 1;
    }
    Wm().SetDriver(this);
    try {
        openDialogs();
    } catch (const std::exception& e) {
        Wm().Fail(std::string("the dialogs ended with an error: ") + e.what());
    }
    // Lines after the last dialog has closed: only those that need no dialog can run.
    while (!Wm().Aborted() && !m_ended) {
        SkipConsumed();
        if (m_pos >= m_cmds.size())
            break;
        Execute(m_pos);
    }
    Wm().SetDriver(nullptr);
    const auto failures = Wm().Failures();
    for (const auto& f : failures)
        m_err << f << "\n";
    return failures.empty() ? 0 : 1;
}

// False means that no line is left while a dialog still waits, which RunModal turns into a
// failure.
bool CScriptRunner::Step()
{
    if (m_ended) {
        // After "end" every dialog that still opens is closed at once.
        if (CDialog* d = automation::Active())
            d->EndDialog(IDCANCEL);
        return true;
    }
    SkipConsumed();
    if (m_pos >= m_cmds.size())
        return false;
    Execute(m_pos);
    return true;
}

// Looks ahead in the script without moving m_pos, because the line that opened the file dialog may
// still be running. An empty result stands for cancel.
std::optional<std::string> CScriptRunner::AnswerFileDialog(const FileDialogRequest& req)
{
    // The answer is the next line not yet run: after the line that opened the dialog, or
    // after a wait still in progress.
    size_t i = m_pos;
    // A wait in progress has `end` set and is still at m_pos, while any other running line has
    // moved m_pos on already. With a wait at index 3 and answer-file at index 4, a file dialog
    // opened by a timer takes index 4, and SkipConsumed passes over it later.
    while (i < m_cmds.size() && (m_cmds[i].consumed || m_cmds[i].end))
        ++i;
    if (i < m_cmds.size()) {
        Command& c = m_cmds[i];
        if (c.args[0] == "answer-file") {
            c.consumed = true;
            return c.args[1];
        }
        if (c.args[0] == "answer" && c.args[1] == "cancel" && c.args.size() == 2) {
            c.consumed = true;
            return std::nullopt;
        }
    }
    Wm().Fail("unanswered file dialog \"" + req.title + "\"");
    return std::nullopt;
}

// Can be entered again for the same line: when a handler opens a dialog during the wait, the new
// loop calls Step, which finds m_pos unchanged. Whichever call finishes the wait moves m_pos on,
// and the others see that it differs from index and return.
bool CScriptRunner::RunWait(size_t index, bool forCaption)
{
    // The reference stays valid through nested loops because m_cmds does not change size after the
    // constructor.
    Command& c = m_cmds[index];
    int ms = forCaption ? kDefaultWaitForMs : 0;
    const std::string& msArg = forCaption ? (c.args.size() > 2 ? c.args[2] : std::string()) : c.args[1];
    if (!msArg.empty() && !ToMs(msArg, ms)) {
        ++m_pos;
        Fail(c, "not a time in milliseconds: " + msArg);
        return false;
    }
    auto& clock = platform::GetClock();
    // Set once, so a repeated entry keeps the first deadline. If a dialog opens 200 ms into a wait
    // of 500, its loop waits for the remaining 300.
    if (!c.end)
        c.end = clock.Now() + milliseconds(ms);
    CDialog* owner = automation::Active(); // the loop that runs this step
    auto matched = [&] {
        CDialog* a = automation::Active();
        return a && a->Caption() == c.args[1];
    };
    while (m_pos == index && !Wm().Aborted()) {
        // Deliver what is due now; a handler may open a dialog whose loop carries on with
        // this very step, or end the dialog whose loop runs it.
        while (!Wm().Aborted() && m_pos == index && !(owner && owner->Ended()) && Wm().DeliverOne()) {
        }
        // When the owner has ended, its loop must get control back to close it. m_pos and `end`
        // then stay as they are, so the loop below, or Run, takes up the rest of the wait.
        if (m_pos != index || Wm().Aborted() || (owner && owner->Ended()))
            break;
        // Looked at before the deadline, so a dialog that opens just as time runs out still
        // counts, and one already open costs no time.
        if (forCaption && matched()) {
            c.end.reset();
            ++m_pos;
            break;
        }
        const TimePoint now = clock.Now();
        if (now >= *c.end) {
            c.end.reset();
            ++m_pos;
            if (forCaption) {
                CDialog* a = automation::Active();
                Fail(c, "\"" + c.args[1] + "\" did not open within " + std::to_string(ms) + " ms; open: " +
                            (a ? a->Describe() : std::string("no dialog")));
            }
            break;
        }
        // Sleeps to the nearest point that matters. With the deadline at 500 and a timer due at
        // 120, time passes to 120, the timer fires in the next turn, and the wait goes on.
        TimePoint next = *c.end;
        if (auto due = Wm().NextTimerDue(); due && *due < next)
            next = std::max(*due, now);
        if (forCaption)
            next = std::min(next, now + kWaitForStep);
        PassTime(next);
    }
    return true;
}

bool CScriptRunner::Execute(size_t index)
{
    Command& c = m_cmds[index];
    const std::string& cmd = c.args[0];
    if (cmd == "wait")
        return RunWait(index, false);
    if (cmd == "wait-for")
        return RunWait(index, true);
    ++m_pos; // a handler run by this line may open a dialog whose loop runs the next lines
    std::string error;
    const auto arg = [&](size_t i) -> const std::string& { return c.args[i]; };
    if (cmd == "end") {
        // Stops Run from going on with the rest, so lines after end are neither run nor counted as
        // failures. Step closes dialogs that open later.
        m_ended = true;
        for (CDialog* d : Wm().ModalStack())
            d->EndDialog(IDCANCEL);
        return true;
    }
    if (cmd == "click") {
        error = automation::Click(arg(1));
    } else if (cmd == "type") {
        error = automation::Type(arg(1), arg(2));
    } else if (cmd == "select") {
        error = automation::Select(arg(1), arg(2));
    } else if (cmd == "check") {
        if (arg(2) != "on" && arg(2) != "off")
            error = "expected on or off";
        else
            error = automation::Check(arg(1), arg(2) == "on");
    } else if (cmd == "key") {
        Key k;
        if (!KeyFromName(arg(1), k))
            error = "unknown key " + arg(1) + " (F1, Enter or Escape)";
        else
            error = automation::PressKey(k, c.args.size() > 2 ? arg(2) : std::string());
    } else if (cmd == "close") {
        error = automation::CloseWindow();
    } else if (cmd == "resize") {
        int w = 0, h = 0;
        if (!ToMs(arg(1), w) || !ToMs(arg(2), h))
            error = "expected a width and a height in pixels";
        else
            error = automation::Resize(w, h);
    } else if (cmd == "scroll") {
        const ScrollWord* w = std::find_if(std::begin(kScrollWords), std::end(kScrollWords),
                                           [&](const ScrollWord& s) { return arg(2) == s.word; });
        // Stays 0 unless the request is thumb. A thumb without a position and a top with one are
        // both refused below.
        int pos = 0;
        if (w == std::end(kScrollWords))
            error = "unknown scroll request " + arg(2) +
                    " (line-up, line-down, page-up, page-down, top, bottom or thumb)";
        else if ((w->code == ScrollCode::ThumbTrack) != (c.args.size() > 3))
            error = "a thumb move needs its position, the other requests none";
        else if (c.args.size() > 3 && !ToPosition(arg(3), pos))
            error = "not a position: " + arg(3);
        else
            error = automation::Scroll(arg(1), w->code, pos);
    } else if (cmd == "spin") {
        if (arg(2) != "up" && arg(2) != "down")
            error = "expected up or down";
        else
            error = automation::Spin(arg(1), arg(2) == "up" ? 1 : -1);
    } else if (cmd == "answer") {
        static const std::pair<const char*, int> answers[] = {
            {"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}};
        int button = 0;
        for (auto [w, id] : answers)
            if (arg(1) == w)
                button = id;
        if (!button)
            error = "unknown answer " + arg(1) + " (ok, cancel, yes or no)";
        else
            error = automation::Answer(button, c.args.size() > 2 ? &c.args[2] : nullptr);
    } else if (cmd == "answer-file") {
        // A file dialog takes its answer through AnswerFileDialog, which marks the line as
        // consumed. Reaching it in turn means that no file dialog asked for it.
        error = "no file dialog is open";
    } else if (cmd == "expect") {
        std::string shown;
        error = automation::Read(arg(1), shown, false);
        if (error.empty() && shown != arg(2)) {
            std::string masked;
            automation::Read(arg(1), masked, true);
            std::string want = arg(2);
            if (masked != shown)
                want = std::string(want.size(), '*');
            error = "expected \"" + want + "\", found \"" + masked + "\"";
        }
    } else if (cmd == "print") {
        std::string shown;
        error = automation::Read(arg(1), shown, true);
        if (error.empty())
            m_out << shown << "\n";
    } else if (cmd == "dump") {
        if (CDialog* d = automation::Active())
            m_out << automation::Dump(*d);
        else
            error = "no dialog is open";
    } else if (cmd == "host") {
        // Calling an empty std::function would throw, so a missing handler becomes a script
        // failure. Otherwise host plug usb hands over the words plug and usb.
        if (!m_host)
            error = "this program has no host commands";
        else
            error = m_host(std::vector<std::string>(c.args.begin() + 1, c.args.end()));
    } else if (cmd == "screenshot") {
        if (CDialog* d = automation::Active())
            Wm().Backend().Screenshot(*d, arg(1), error);
        else
            error = "no dialog is open";
    }
    if (!error.empty())
        Fail(c, error);
    return true;
}

} // namespace ui
