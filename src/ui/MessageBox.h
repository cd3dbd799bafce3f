#pragma once

#include "ui/Dialog.h"

#include <string>
#include <vector>

namespace ui {

// The application's name: the default caption of AfxMessageBox.
void SetApplicationName(const std::string& name);
std::string ApplicationName();

// A message box is a small modal dialog of the framework, so that every backend shows it
// and the automation answers it like any dialog: a text (id kMessageTextId) and the
// buttons of the type (IDOK, IDCANCEL, IDYES, IDNO).
constexpr int kMessageTextId = 0xFFFF;
// The icon of a box whose type names one (MB_ICONERROR ... MB_ICONINFORMATION).
constexpr int kMessageIconId = 0x0014;

// A button of a message box that names its own buttons.
struct MessageButton {
    int id;
    std::string caption;
};

class CMessageBoxDlg : public CDialog {
public:
    CMessageBoxDlg(const std::string& text, const std::string& caption, unsigned type);
    // The buttons given instead of those of the type (the type still picks the icon).
    CMessageBoxDlg(const std::string& text, const std::string& caption, unsigned type,
                   std::vector<MessageButton> buttons);
    const std::string& Text() const { return m_text; }
    unsigned Type() const { return m_type; }
    bool TopMost() const { return (m_type & MB_TOPMOST) != 0; }
    std::string Describe() const override;

protected:
    bool OnCommand(int id, int code) override;
    void OnCancel() override;

private:
    std::string m_text;
    unsigned m_type;
    std::vector<MessageButton> m_buttons; // empty: the type's
};

// Shows a message box and returns the button chosen. Callable from any thread: from a
// worker thread the box runs on the GUI thread while the worker waits. The owner only
// tells which window it belongs to; it may belong to another thread. When no dialog loop
// can show it (a worker asks while no dialog is open) it fails with its text and returns 0.
int MessageBox(CDialog* owner, const std::string& text, const std::string& caption, unsigned type = MB_OK);
// A box with its own buttons, the first the default: returns the id of the one chosen.
// Escape and the close box answer IDCANCEL when one of the buttons has that id; otherwise
// the box must be answered with a button.
int MessageBox(CDialog* owner, const std::string& text, const std::string& caption, unsigned type,
               std::vector<MessageButton> buttons);
// Caption: the application name.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);

} // namespace ui
