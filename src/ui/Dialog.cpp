/*
 * Carries a dialog from template to window and back, and turns user input into handler calls. The
 * controls come from the template; Create and Destroy bracket the time in which m_handle is not 0,
 * and outside it changes stay in the object without reaching the backend or the timers. Input for
 * a control is checked against that control first and mostly stored before a handler hears of it,
 * so handlers read the new state. Commands pass through Dispatch, other events go straight to
 * their handler, and both run inside the window manager's RunHandler.
 */
#include "ui/Dialog.h"

#include "ui/WindowManager.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace ui {

namespace {

CWindowManager& Wm() { return CWindowManager::Get(); }

// Decides which control may get the first focus in Create. Kinds that merely show something are
// refused whatever their state.
bool Focusable(const CControl& c)
{
    switch (c.GetKind()) {
    case Kind::Static:
    case Kind::GroupBox:
    case Kind::Picture:
    case Kind::Progress:
    case Kind::Graph:
    case Kind::Preview:
    case Kind::BigText:
    case Kind::Frame:
        return false;
    default:
        return c.Visible() && c.Enabled();
    }
}

} // namespace

CDialog::CDialog(int templateId, CDialog* parent) : CDialog(BuildDialogTemplate(templateId), parent) {}

CDialog::CDialog(CDialogTemplate t, CDialog* parent) : m_template(std::move(t)), m_parent(parent)
{
    m_caption = m_template.caption;
    InitControls();
}

// Virtual calls made from here reach CDialog's own versions, so a derived class's OnDestroyBegin
// and OnDestroy run only if Destroy was called before destruction began.
CDialog::~CDialog()
{
    if (m_handle != 0)
        Destroy();
}

// Replaces the control objects, so pointers from an earlier FindControl or Item dangle afterwards.
// With several default buttons the last one in the template wins, and with none Enter falls back
// to IDOK.
void CDialog::InitControls()
{
    m_controls.clear();
    m_defId = IDOK;
    for (const auto& ct : m_template.controls) {
        m_controls.push_back(std::make_unique<CControl>(*this, ct));
        if (ct.kind == Kind::Button && (ct.style & StyleDefault))
            m_defId = ct.id;
    }
}

int CDialog::DoModal()
{
    return Wm().RunModal(*this);
}

// Just records the outcome: the window still exists when this returns, and the calling handler
// runs on to its end.
void CDialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
}

void CDialog::Create(CDialog* parent, int hostFrame, bool modal)
{
    if (m_handle != 0)
        throw std::logic_error("dialog \"" + m_caption + "\" is already open");
    // A null parent keeps the one given to the constructor.
    if (parent)
        m_parent = parent;
    m_hostFrame = hostFrame;
    m_modal = modal;
    m_ended = false;
    m_result = 0;
    m_windowEnabled = true;
    m_windowVisible = true;
    m_clientWidth = 0;
    m_clientHeight = 0;
    // Reopening starts again from the template, so captions and control states set before this
    // point are lost. Accelerators, system-menu entries and the icon are kept.
    m_caption = m_template.caption;
    InitControls();
    m_focus = 0;
    for (const auto& c : m_controls)
        if (Focusable(*c)) {
            m_focus = c->Id();
            break;
        }
    // The handle must exist before OnInitDialog runs, because SetTimer, PostMessage and the
    // backend updates are skipped while it is 0.
    m_handle = Wm().Register(*this);
    Wm().Backend().CreateView(*this);
    Wm().RunHandler([&] { OnInitDialog(); });
}

// A second call returns at once. OnDestroyBegin runs while the children still have their windows,
// OnDestroy after they are gone, and the handle is cleared after both so that they can still use
// the window.
void CDialog::Destroy()
{
    if (m_handle == 0)
        return;
    Wm().RunHandler([&] { OnDestroyBegin(); });
    // Iterates over a copy, since DestroyChild erases from m_children and would invalidate the
    // loop's iterators.
    for (CDialog* child : std::vector<CDialog*>(m_children))
        DestroyChild(*child);
    Wm().RunHandler([&] { OnDestroy(); });
    Wm().KillTimers(*this);
    if (Wm().HasBackend())
        Wm().Backend().DestroyView(*this);
    Wm().Unregister(*this);
    m_handle = 0;
    // A hosted child takes itself off its parent's list, which holds bare pointers. Modal dialogs
    // are not entered in that list by Create.
    if (m_parent && !m_modal)
        std::erase(m_parent->m_children, this);
}

// The child stays owned by the caller, who must keep it alive until it is destroyed as a window.
void CDialog::CreateChild(CDialog& child, int frameId)
{
    const CControl* frame = FindControl(frameId);
    if (!frame || frame->GetKind() != Kind::Frame)
        throw std::logic_error("dialog \"" + m_caption + "\" has no frame " + std::to_string(frameId));
    m_children.push_back(&child);
    child.Create(this, frameId, false);
}

void CDialog::DestroyChild(CDialog& child)
{
    child.Destroy();
    // Usually Destroy has removed the entry already; this also covers a child whose handle was 0,
    // for which Destroy returns early.
    std::erase(m_children, &child);
}

void CDialog::SetWindowText(const std::string& caption)
{
    m_caption = caption;
    if (m_handle)
        Wm().Backend().UpdateWindow(*this);
}

void CDialog::EnableWindow(bool enabled)
{
    m_windowEnabled = enabled;
    if (m_handle)
        Wm().Backend().UpdateWindow(*this);
}

void CDialog::ShowWindow(bool visible)
{
    m_windowVisible = visible;
    if (m_handle)
        Wm().Backend().UpdateWindow(*this);
}

// Unlike the caption and the enabled and visible flags, the icon is not reset by Create, so it may
// be set before the dialog opens.
void CDialog::SetIcon(int iconId)
{
    m_icon = iconId;
    if (m_handle)
        Wm().Backend().UpdateWindow(*this);
}

// Unnamed controls share IDC_STATIC, and a search for it gives the first of them in template
// order.
CControl* CDialog::FindControl(int id) const
{
    for (const auto& c : m_controls)
        if (c->Id() == id)
            return c.get();
    return nullptr;
}

CControl& CDialog::Item(int id) const
{
    CControl* c = FindControl(id);
    if (!c)
        throw std::out_of_range("dialog " + std::to_string(m_template.id) + " has no control " +
                                std::to_string(id));
    return *c;
}

void CDialog::SetDlgItemText(int id, const std::string& text) { Item(id).SetText(text); }
std::string CDialog::GetDlgItemText(int id) const { return Item(id).Text(); }
void CDialog::SetDlgItemInt(int id, long long value) { Item(id).SetText(std::to_string(value)); }

// Surrounding blanks are ignored, so " 42 " gives 42. "12a", "+5", blank text and numbers too
// large for long long give 0 with ok false; a caller that must tell these from a real 0 has to
// pass ok.
long long CDialog::GetDlgItemInt(int id, bool* ok) const
{
    std::string s = Item(id).Text();
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    const bool good = !s.empty() && ec == std::errc() && p == s.data() + s.size();
    if (ok)
        *ok = good;
    return good ? v : 0;
}

void CDialog::CheckDlgButton(int id, int check) { Item(id).SetCheck(check); }
int CDialog::IsDlgButtonChecked(int id) const { return Item(id).Check(); }

// The group here is a range of ids with both ends included, not the StyleGroup runs that
// InputClick uses. A checkId outside the range clears the whole range.
void CDialog::CheckRadioButton(int firstId, int lastId, int checkId)
{
    for (const auto& c : m_controls)
        if (c->Id() >= firstId && c->Id() <= lastId)
            c->SetCheck(c->Id() == checkId ? 1 : 0);
}

void CDialog::EnableItem(int id, bool enabled) { Item(id).Enable(enabled); }
void CDialog::ShowItem(int id, bool visible) { Item(id).Show(visible); }

void CDialog::SetFocusTo(int id)
{
    if (FindControl(id))
        m_focus = id;
}

void CDialog::SetTimer(int id, unsigned periodMs)
{
    if (m_handle)
        Wm().SetTimer(*this, id, periodMs);
}

void CDialog::KillTimer(int id)
{
    if (m_handle)
        Wm().KillTimer(*this, id);
}

bool CDialog::PostMessage(unsigned msg, WParam wParam, LParam lParam)
{
    const int h = m_handle; // a worker may race with the window's end; Post checks again
    return h != 0 && Wm().Post(h, msg, wParam, lParam);
}

LResult CDialog::SendMessage(unsigned msg, WParam wParam, LParam lParam)
{
    LResult r = 0;
    auto call = [&] {
        // Tested inside the lambda, on the GUI thread, because the window may go while a call from
        // another thread is waiting. The result then stays 0.
        if (m_handle)
            Wm().RunHandler([&] { r = OnMessage(msg, wParam, lParam); });
    };
    if (Wm().OnGuiThread())
        call();
    else
        Wm().InvokeOnGuiThread(call);
    return r;
}

void CDialog::SetAccelerator(Key key, int commandId)
{
    m_accelerators[key] = commandId;
}

void CDialog::AddSystemMenuItem(int commandId, const std::string& text)
{
    m_sysMenu.emplace_back(commandId, text);
    if (m_handle)
        Wm().Backend().UpdateWindow(*this);
}

// OnCommand has the first say, and returning true suppresses the built-in OK and Cancel. Codes
// other than BN_CLICKED end after OnCommand, even for IDOK and IDCANCEL.
void CDialog::Dispatch(int id, int code)
{
    Wm().RunHandler([&] {
        if (OnCommand(id, code))
            return;
        if (code == BN_CLICKED) {
            if (id == IDOK)
                OnOK();
            else if (id == IDCANCEL)
                OnCancel();
        }
    });
}

void CDialog::InputClick(int id)
{
    CControl* c = FindControl(id);
    if (!c || !c->Enabled() || !c->Visible())
        return;
    m_focus = id;
    switch (c->GetKind()) {
    case Kind::Check:
        c->SetCheck(c->Check() ? 0 : 1);
        break;
    case Kind::Radio: {
        // The group: back to the control that starts it, forward to the next start.
        auto it = std::find_if(m_controls.begin(), m_controls.end(),
                               [&](const auto& p) { return p.get() == c; });
        // With radios A, B, C where A has StyleGroup, followed by D with StyleGroup, a click on C
        // walks back to A, clears A and B, sets C and stops at D. Without a group start before C
        // the walk ends at the first control.
        auto first = it;
        while (first != m_controls.begin() && !(*first)->HasStyle(StyleGroup))
            --first;
        for (auto g = first; g != m_controls.end(); ++g) {
            if (g != first && (*g)->HasStyle(StyleGroup))
                break;
            if ((*g)->GetKind() == Kind::Radio)
                (*g)->SetCheck(g == it ? 1 : 0);
        }
        break;
    }
    case Kind::Button:
        break;
    // Other kinds take the focus but send no click.
    default:
        return;
    }
    Dispatch(id, BN_CLICKED);
}

void CDialog::InputText(int id, const std::string& text)
{
    CControl* c = FindControl(id);
    if (!c || c->GetKind() != Kind::Edit || !c->Enabled() || c->HasStyle(StyleReadOnly))
        return;
    m_focus = id;
    std::string t;
    // The number style drops characters instead of refusing the text: "-12" becomes "12".
    for (char ch : text)
        if (!c->HasStyle(StyleNumber) || (ch >= '0' && ch <= '9'))
            t += ch;
    if (c->Limit() > 0) {
        // Cut at a character boundary of the UTF-8 text.
        int chars = 0;
        size_t i = 0;
        // Bytes of the form 10xxxxxx continue a character and are not counted. For "aéb" (4 bytes)
        // with limit 2, the loop stops at the b, index 3, and the resize keeps "aé".
        for (; i < t.size(); ++i)
            if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80 && chars++ == c->Limit())
                break;
        t.resize(i);
    }
    c->SetText(t);
    if (t != text)
        ControlChanged(id, c); // the view shows what was refused, put it right

}

void CDialog::InputSelect(int id, int index)
{
    CControl* c = FindControl(id);
    if (!c || !c->Enabled())
        return;
    m_focus = id;
    if (c->GetKind() == Kind::ListView) {
        InputListSelect(id, index);
        return;
    }
    if (c->GetKind() != Kind::Combo && c->GetKind() != Kind::ComboEx)
        return;
    c->SetCurSel(index);
    Dispatch(id, CBN_SELCHANGE);
    Dispatch(id, CBN_SELENDOK);
}

// Acts only when the state differs, so the toggle in InputClick lands on the wanted value and the
// group and command handling are shared with a real click.
void CDialog::InputCheck(int id, bool on)
{
    CControl* c = FindControl(id);
    if (!c || (c->Check() != 0) == on)
        return;
    if (c->GetKind() == Kind::Radio && !on)
        return; // a radio button is cleared by choosing another one
    InputClick(id);
}

// The order matters: an accelerator hides the key from PreTranslateKey, and that handler can
// swallow it before Enter or Escape press a button.
void CDialog::InputKey(Key key, int focusId)
{
    if (focusId && FindControl(focusId))
        m_focus = focusId;
    if (auto it = m_accelerators.find(key); it != m_accelerators.end()) {
        Dispatch(it->second, ACCEL_COMMAND);
        return;
    }
    bool swallowed = false;
    Wm().RunHandler([&] { swallowed = PreTranslateKey(key, m_focus); });
    if (swallowed)
        return;
    int target = 0;
    if (key == Key::Enter) {
        const CControl* f = FindControl(m_focus);
        const bool onButton = f && f->GetKind() == Kind::Button && f->Visible() && f->Enabled();
        target = onButton ? f->Id() : m_defId;
    } else if (key == Key::Escape) {
        target = IDCANCEL;
    } else {
        return;
    }
    // A disabled or hidden button blocks its key, but a target without a control still goes
    // through, so Escape works in a dialog that has no Cancel button.
    if (const CControl* t = FindControl(target); t && (!t->Enabled() || !t->Visible()))
        return;
    Dispatch(target, BN_CLICKED);
}

void CDialog::InputScroll(int id, ScrollCode code, int pos)
{
    CControl* c = FindControl(id);
    if (!c || !c->Enabled())
        return;
    if (c->GetKind() == Kind::TrackBar) {
        // A track bar moves itself, then tells the dialog.
        int p = c->Pos();
        switch (code) {
        case ScrollCode::LineUp: p -= c->LineStep(); break;
        case ScrollCode::LineDown: p += c->LineStep(); break;
        case ScrollCode::PageUp: p -= c->PageStep(); break;
        case ScrollCode::PageDown: p += c->PageStep(); break;
        case ScrollCode::ThumbPosition:
        case ScrollCode::ThumbTrack: p = pos; break;
        case ScrollCode::Top: p = c->Min(); break;
        case ScrollCode::Bottom: p = c->Max(); break;
        case ScrollCode::EndScroll: break;
        }
        c->SetPos(p);
        // Reads the position back, so OnScroll is told what the control holds and not what was
        // asked for.
        pos = c->Pos();
    } else if (c->GetKind() != Kind::ScrollBar) {
        return; // a scroll bar leaves moving to the dialog
    }
    Wm().RunHandler([&] { OnScroll(id, code, pos); });
}

void CDialog::InputSpin(int id, int delta)
{
    CControl* c = FindControl(id);
    if (!c || c->GetKind() != Kind::Spin || !c->Enabled())
        return;
    CNotify n;
    n.id = id;
    n.kind = NotifyKind::SpinDelta;
    n.pos = c->Pos();
    n.delta = delta;
    // The handler gets n by reference and may change pos or delta, or set cancel to refuse the
    // step.
    Wm().RunHandler([&] { OnNotify(n); });
    if (n.cancel)
        return;
    // The sum is made in long long because two ints may overflow. Position 95 with delta 10 in a
    // range of 0 to 100 gives 105, clamped to 100. Min must not exceed Max, as std::clamp
    // requires.
    const long long target = static_cast<long long>(n.pos) + n.delta;
    c->SetPos(static_cast<int>(std::clamp<long long>(target, c->Min(), c->Max())));
    // The buddy's text is written before OnScroll, so the handler can read the new number there.
    if (c->Buddy())
        SetDlgItemInt(c->Buddy(), c->Pos());
    Wm().RunHandler([&] { OnScroll(id, ScrollCode::ThumbPosition, c->Pos()); });
}

void CDialog::InputListSelect(int id, int row)
{
    CControl* c = FindControl(id);
    if (!c || c->GetKind() != Kind::ListView || !c->Enabled())
        return;
    c->SelectRow(row);
    CNotify n;
    n.id = id;
    n.kind = NotifyKind::ListItemChanged;
    n.row = c->SelectedRow();
    Wm().RunHandler([&] { OnNotify(n); });
}

void CDialog::InputClose()
{
    Wm().RunHandler([&] { OnClose(); });
}

void CDialog::InputResize(int width, int height)
{
    // Create sets the stored size to 0 x 0, so the first real size always gets through to OnSize.
    if (width == m_clientWidth && height == m_clientHeight)
        return;
    m_clientWidth = width;
    m_clientHeight = height;
    Wm().RunHandler([&] { OnSize(width, height); });
}

void CDialog::InputSysCommand(int commandId)
{
    Wm().RunHandler([&] { OnSysCommand(commandId); });
}

void CDialog::ControlChanged(int /*id*/, CControl* c)
{
    if (m_handle && c)
        Wm().Backend().UpdateControl(*this, *c);
}

void CDialog::EditChanged(int id)
{
    // The guard is per id: while edit A is notifying, its handler may set edit B and B is still
    // announced, but B's handler setting A is not.
    if (!m_handle || std::find(m_notifying.begin(), m_notifying.end(), id) != m_notifying.end())
        return; // a handler that sets its own edit's text is not told again
    m_notifying.push_back(id);
    Dispatch(id, EN_UPDATE);
    Dispatch(id, EN_CHANGE);
    std::erase(m_notifying, id);
}

void CDialog::DeliverMessage(unsigned msg, WParam wParam, LParam lParam)
{
    Wm().RunHandler([&] { OnMessage(msg, wParam, lParam); });
}

void CDialog::DeliverTimer(int id)
{
    Wm().RunHandler([&] { OnTimer(id); });
}

} // namespace ui
