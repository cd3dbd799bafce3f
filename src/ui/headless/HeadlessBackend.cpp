/*
 * Runs dialogs without a toolkit: simulated input goes straight to the dialog's Input functions,
 * and snapshots are read back from the controls themselves. Waiting is possible only while a
 * driver is installed; without one it is recorded as a failure, so a modal loop ends instead of
 * blocking. File dialogs take queued answers first, then the driver's, and fail when there is
 * neither.
 */
#include "ui/headless/HeadlessBackend.h"

#include "ui/Dialog.h"
#include "ui/WindowManager.h"

namespace ui {

CHeadlessBackend::CHeadlessBackend(Time time) : m_time(time)
{
    if (m_time == Time::Virtual)
        platform::SetClock(&m_clock);
    CWindowManager::Get().SetBackend(this);
}

CHeadlessBackend::~CHeadlessBackend()
{
    CWindowManager::Get().SetBackend(nullptr);
    // The process clock points at a member of this object, so it has to be taken back before the
    // members are destroyed.
    if (m_time == Time::Virtual)
        platform::SetClock(nullptr);
}

void CHeadlessBackend::QueueFileAnswer(std::optional<std::string> path)
{
    m_fileAnswers.push_back(std::move(path));
}

void CHeadlessBackend::WaitForEvents(TimePoint deadline)
{
    auto& wm = CWindowManager::Get();
    // Only a driver lets time pass (a script's wait on the real clock); a modal loop that
    // would wait for a user has nobody to wait for.
    if (!wm.Driver()) {
        CDialog* dlg = wm.ActiveDialog();
        wm.Fail("nothing drives the open " + (dlg ? dlg->Describe() : std::string("dialog")));
        return;
    }
    std::unique_lock lk(m_wakeMutex);
    // The flag is the wait's condition, so a Wake that came before the wait still ends it at once.
    // Several wakes before one wait count as one.
    platform::GetClock().WaitUntil(lk, m_wakeCv, deadline, [&] { return m_woken; });
    m_woken = false;
}

void CHeadlessBackend::Wake()
{
    {
        std::lock_guard lk(m_wakeMutex);
        // Set under the lock, so a waiter that has just checked the flag and is about to sleep
        // cannot miss it.
        m_woken = true;
    }
    m_wakeCv.notify_all();
}

void CHeadlessBackend::Click(CDialog& dlg, CControl& c) { dlg.InputClick(c.Id()); }
void CHeadlessBackend::Type(CDialog& dlg, CControl& c, const std::string& text) { dlg.InputText(c.Id(), text); }
void CHeadlessBackend::Select(CDialog& dlg, CControl& c, int index) { dlg.InputSelect(c.Id(), index); }
void CHeadlessBackend::SetChecked(CDialog& dlg, CControl& c, bool on) { dlg.InputCheck(c.Id(), on); }
void CHeadlessBackend::PressKey(CDialog& dlg, Key key, int focusId) { dlg.InputKey(key, focusId); }
void CHeadlessBackend::Close(CDialog& dlg) { dlg.InputClose(); }
void CHeadlessBackend::Scroll(CDialog& dlg, CControl& c, ScrollCode code, int pos) { dlg.InputScroll(c.Id(), code, pos); }
void CHeadlessBackend::Spin(CDialog& dlg, CControl& c, int delta) { dlg.InputSpin(c.Id(), delta); }

void CHeadlessBackend::Resize(CDialog& dlg, int width, int height) { dlg.InputResize(width, height); }

ControlSnapshot CHeadlessBackend::Read(CDialog& dlg, const CControl& c)
{
    ControlSnapshot s;
    s.text = c.Text();
    s.visible = c.Visible();
    s.enabled = c.Enabled();
    s.checked = c.Check();
    s.pos = c.Pos();
    s.min = c.Min();
    s.max = c.Max();
    s.picture = c.Picture();
    s.selected = c.GetKind() == Kind::ListView ? c.SelectedRow() : c.CurSel();
    s.rows = c.Rows();
    s.imageWidth = c.Image().width;
    s.imageHeight = c.Image().height;
    s.zoom = c.Zoom();
    s.scrollX = c.ScrollX();
    s.scrollY = c.ScrollY();
    // A control inside a hidden or disabled group box is hidden or disabled with it.
    for (int in = c.Layout().in; in != 0;) {
        // The walk goes outwards box by box: a visible button in a visible box inside a hidden box
        // reads as hidden. An id that names no control ends it.
        const CControl* g = dlg.FindControl(in);
        if (!g)
            break;
        s.visible = s.visible && g->Visible();
        s.enabled = s.enabled && g->Enabled();
        in = g->Layout().in;
    }
    return s;
}

std::optional<std::string> CHeadlessBackend::FileDialog(const FileDialogRequest& req)
{
    // A queued empty answer is an answer too: the dialog counts as cancelled, and neither the
    // driver nor Fail is called.
    if (!m_fileAnswers.empty()) {
        auto a = m_fileAnswers.front();
        m_fileAnswers.pop_front();
        return a;
    }
    auto& wm = CWindowManager::Get();
    if (IDriver* d = wm.Driver())
        return d->AnswerFileDialog(req);
    wm.Fail("unanswered file dialog \"" + req.title + "\"");
    return std::nullopt;
}

bool CHeadlessBackend::Screenshot(CDialog&, const std::string&, std::string& error)
{
    error = "the headless backend takes no screenshots";
    return false;
}

} // namespace ui
