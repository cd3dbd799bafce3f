#include "ui/PasswordDialog.h"

#include "ui/Localise.h"

namespace ui {

CPasswordDialog::CPasswordDialog(CDialog* parent) : CDialog(IDD, parent) {}

bool CPasswordDialog::OnInitDialog()
{
    LocaliseDialog(*this);
    m_password.clear();
    SetFocusTo(IDC_PASSWORD);
    return false;
}

void CPasswordDialog::OnOK()
{
    m_password = GetDlgItemText(IDC_PASSWORD);
    // The code is not kept on screen once it has been taken.
    Item(IDC_PASSWORD).SetText("");
    EndDialog(IDOK);
}

} // namespace ui
