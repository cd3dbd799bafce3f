#include "ui/MessageBox.h"

#include "ui/Pictures.h"
#include "ui/WindowManager.h"

#include <cstdio>
#include <mutex>

namespace ui {

namespace {

std::mutex g_nameMutex;
std::string g_appName;

CDialogTemplate BoxTemplate(const std::string& text, const std::string& caption, unsigned type)
{
    CDialogTemplate t;
    t.caption = caption;
    std::vector<std::pair<int, const char*>> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}}; break;
    default: buttons = {{IDOK, "OK"}}; break;
    }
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
    for (auto [id, name] : buttons) {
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
    std::lock_guard lk(g_nameMutex);
    return g_appName;
}

CMessageBoxDlg::CMessageBoxDlg(const std::string& text, const std::string& caption, unsigned type)
    : CDialog(BoxTemplate(text, caption, type)), m_text(text), m_type(type)
{
}

std::string CMessageBoxDlg::Describe() const
{
    return "message box \"" + m_text + "\"";
}

bool CMessageBoxDlg::OnCommand(int id, int code)
{
    if (code != BN_CLICKED || !FindControl(id))
        return false;
    EndDialog(id);
    return true;
}

void CMessageBoxDlg::OnCancel()
{
    // Escape and the close box answer Cancel; a box with only OK takes it as OK; a
    // Yes/No box has no such way out and must be answered.
    const unsigned t = m_type & MB_TYPEMASK;
    if (t != MB_YESNO)
        EndDialog(t == MB_OKCANCEL ? IDCANCEL : IDOK);
}

int MessageBox(CDialog* /*owner*/, const std::string& text, const std::string& caption, unsigned type)
{
    auto& wm = CWindowManager::Get();
    int result = 0;
    auto show = [&] {
        CMessageBoxDlg box(text, caption, type);
        result = box.DoModal();
    };
    if (wm.OnGuiThread()) {
        show();
        return result;
    }
    if (!wm.InvokeOnGuiThread(show)) {
        const std::string what = "message box that no dialog loop could show: \"" + text + "\"";
        if (wm.Driver() || !wm.HasBackend() || !wm.Backend().Interactive())
            wm.Fail(what);
        else
            std::fprintf(stderr, "%s\n", what.c_str()); // a user's session goes on
        return 0;
    }
    return result;
}

int AfxMessageBox(const std::string& text, unsigned type)
{
    return MessageBox(nullptr, text, ApplicationName(), type);
}

} // namespace ui
