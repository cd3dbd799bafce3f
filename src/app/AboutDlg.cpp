#include "app/AboutDlg.h"

#include "app/base/LocText.h"
#include "link/Library.h"
#include "ui/Localise.h"

namespace {
constexpr int IDC_PRODUCT = 1100;
constexpr int IDC_VERSION = 1101;
constexpr int IDC_COPYRIGHT = 1102;
} // namespace

CAboutDlg::CAboutDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ui::LocaliseDialog(*this);
    // The tool's own version and copyright, as its version resource gives them.
    CLibrary library;
    char text[256];
    if (library.GetFileVersion(text, sizeof text))
        SetDlgItemText(IDC_VERSION, LocalText("Version") + " " + text);
    // The buffer is reused; when a lookup fails, its control is left untouched.
    if (library.GetLegalText(text, sizeof text))
        SetDlgItemText(IDC_COPYRIGHT, text);
    return true;
}
