/*
 * Shows a small modal dialog with one field and keeps its text only when OK closes it.
 */
#include "service/TempDescriptorIDDlg.h"

#include "ui/Localise.h"

CTempDescriptorIDDlg::CTempDescriptorIDDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CTempDescriptorIDDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    return true;
}

void CTempDescriptorIDDlg::OnOK()
{
    m_id = GetDlgItemText(IDC_ID);
    EndDialog(ui::IDOK);
}
