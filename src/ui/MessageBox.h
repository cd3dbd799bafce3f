#pragma once

#include "ui/Dialog.h"

#include <string>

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

class CMessageBoxDlg : public CDialog {
public:
    CMessageBoxDlg(const std::string& text, const std::string& caption, unsigned type);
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
};

// Shows a message box and returns the button chosen. Callable from any thread: from a
// worker thread the box runs on the GUI thread while the worker waits. The owner only
// tells which window it belongs to; it may belong to another thread. When no dialog loop
// can show it (a worker asks while no dialog is open) it fails with its text and returns 0.
int MessageBox(CDialog* owner, const std::string& text, const std::string& caption, unsigned type = MB_OK);
// Caption: the application name.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);

} // namespace ui
