/*
 * Fills two fields from one scanner read when the dialog opens. The texts are set inside the
 * guarded call, after the read, so an error skips both.
 */
#include "service/RegistDataDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "link/CmdError.h"
#include "service/ServiceScanner.h"
#include "ui/Localise.h"

#include <string>

CRegistDataDlg::CRegistDataDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CRegistDataDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    // A read that fails is told and leaves both fields empty.
    if (const auto error = CatchCmdError([&] {
            const auto [first, second] = ServiceScanner().GetRegistData(0);
            // The cast makes the upper half of the 16-bit range negative: 0xFFFF shows as -1.
            SetDlgItemText(IDC_FIRST, std::to_string(static_cast<std::int16_t>(first)));
            SetDlgItemText(IDC_SECOND, std::to_string(static_cast<std::int16_t>(second)));
        }))
        ShowCommandError(*this, *error);
    return true;
}
