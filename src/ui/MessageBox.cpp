/*
 * Builds message boxes as ordinary dialogs from a template made in memory and shows them from
 * whichever thread asks. Each MessageBox overload wraps the creation and DoModal of its box in a
 * function that ShowBox runs on the GUI thread, directly or by handing it over. The chosen
 * button's id travels back as the dialog result. The application name, the caption of
 * AfxMessageBox, is shared between threads under a mutex.
 */
#include "ui/MessageBox.h"

#include "ui/Pictures.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace ui {

namespace {

std::mutex g_nameMutex;
std::string g_appName;

std::vector<MessageButton> ButtonsOfType(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    // Any type value not listed above also gets the single OK button, so a box of a standard type
    // has at least one way out.
    default: return {{IDOK, "OK"}};
    }
}

// Lays the box out as two grid rows, icon and text above the buttons. With an icon and two
// buttons, the text spans columns 1 and 2 and the buttons take one each; without an icon,
// everything moves one column to the left.
CDialogTemplate BoxTemplate(const std::string& text, const std::string& caption, unsigned type,
                            const std::vector<MessageButton>& buttons)
{
    CDialogTemplate t;
    t.caption = caption;
    // The icon the type asks for stands left of the text.
    int icon = 0;
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: icon = kPictureError; break;
    case MB_ICONQUESTION: icon = kPictureQuestion; break;
    case MB_ICONWARNING: icon = kPictureWarning; break;
    case MB_ICONINFORMATION: icon = kPictureInformation; break;
    default: break;
    }
    const int textCol = icon ? 1 : 0;
    if (icon) {
        CControlTemplate picture;
        picture.id = kMessageIconId;
        picture.kind = Kind::Picture;
        picture.picture = icon;
        picture.layout = {0, 0, 1, 1, 0, 0, 0};
        t.controls.push_back(picture);
    }
    CControlTemplate label;
    label.id = kMessageTextId;
    label.kind = Kind::Static;
    label.caption = text;
    label.style = StyleMultiLine;
    label.layout = {0, textCol, static_cast<int>(buttons.size()), 1, 0, 0, 0};
    t.controls.push_back(label);
    int col = 0;
    for (const auto& [id, name] : buttons) {
        CControlTemplate b;
        b.id = id;
        b.kind = Kind::Button;
        b.caption = name;
        b.style = col == 0 ? StyleDefault : StyleNone;
        b.layout = {1, textCol + col++, 1, 1, 0, 0, 0};
        t.controls.push_back(b);
    }
    return t;
}

} // namespace

void SetApplicationName(const std::string& name)
{
    std::lock_guard lk(g_nameMutex);
    g_appName = name;
}

std::string ApplicationName()
{
    // The name is returned as a copy made under the lock, so the caller never reads the string
    // while another thread replaces it.
    std::lock_guard lk(g_nameMutex);
    return g_appName;
}

CMessageBoxDlg::CMessageBoxDlg(const std::string& text, const std::string& caption, unsigned type)
    : CDialog(BoxTemplate(text, caption, type, ButtonsOfType(type))), m_text(text), m_type(type)
{
}

// The base class is initialised before the members, so the template has already been built from
// the buttons when they are moved into m_buttons.
CMessageBoxDlg::CMessageBoxDlg(const std::string& text, const std::string& caption, unsigned type,
                               std::vector<MessageButton> buttons)
    : CDialog(BoxTemplate(text, caption, type, buttons)), m_text(text), m_type(type), m_buttons(std::move(buttons))
{
}

std::string CMessageBoxDlg::Describe() const
{
    return "message box \"" + m_text + "\"";
}

bool CMessageBoxDlg::OnCommand(int id, int code)
{
    // The id of the clicked control becomes the dialog result, so an id this box has no control
    // for must not close it: the caller would get an answer that was not offered.
    if (code != BN_CLICKED || !FindControl(id))
        return false;
    EndDialog(id);
    return true;
}

void CMessageBoxDlg::OnCancel()
{
    // Escape and the close box answer Cancel; a box with only OK takes it as OK; a
    // Yes/No box, and one with its own buttons but no Cancel, must be answered.
    if (!m_buttons.empty()) {
        if (std::any_of(m_buttons.begin(), m_buttons.end(), [](const MessageButton& b) { return b.id == IDCANCEL; }))
            EndDialog(IDCANCEL);
        return;
    }
    const unsigned t = m_type & MB_TYPEMASK;
    if (t != MB_YESNO)
        EndDialog(t == MB_OKCANCEL ? IDCANCEL : IDOK);
}

namespace {
int ShowBox(const std::string& text, const std::function<int()>& show)
{
    auto& wm = CWindowManager::Get();
    int result = 0;
    // The result is written through a reference to this stack frame, so the hand-over below must
    // not return while run is still going.
    auto run = [&] { result = show(); };
    if (wm.OnGuiThread()) {
        run();
        return result;
    }
    if (!wm.InvokeOnGuiThread(run)) {
        const std::string what = "message box that no dialog loop could show: \"" + text + "\"";
        // HasBackend is tested before Backend is called. A driven or non-interactive run reports
        // the unshown box through Fail, so that it does not pass unnoticed.
        if (wm.Driver() || !wm.HasBackend() || !wm.Backend().Interactive())
            wm.Fail(what);
        else
            std::fprintf(stderr, "%s\n", what.c_str()); // a user's session goes on
        return 0;
    }
    return result;
}
} // namespace

int MessageBox(CDialog* /*owner*/, const std::string& text, const std::string& caption, unsigned type)
{
    return ShowBox(text, [&] {
        CMessageBoxDlg box(text, caption, type);
        return box.DoModal();
    });
}

int MessageBox(CDialog* /*owner*/, const std::string& text, const std::string& caption, unsigned type,
               std::vector<MessageButton> buttons)
{
    return ShowBox(text, [&] {
        // This empties the captured list, so the function must not be run a second time.
        CMessageBoxDlg box(text, caption, type, std::move(buttons));
        return box.DoModal();
    });
}

int AfxMessageBox(const std::string& text, unsigned type)
{
    return MessageBox(nullptr, text, ApplicationName(), type);
}

} // namespace ui
