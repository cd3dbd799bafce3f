/*
 * Shows the verdict of the whole run each time the page is entered, and adds the inquiry text to
 * the status only when every check is OK.
 */
#include "inspect/PspFinalPageDlg.h"

#include "Scanner/ScannerKorvo.h"

CPspFinalPageDlg::CPspFinalPageDlg(CResultSet& results)
    : CCheckTemplatePropertyPage(kTemplateId, results), m_messenger(*this)
{
}

bool CPspFinalPageDlg::OnSetActive()
{
    CCheckTemplatePropertyPage::OnSetActive();
    // Each time the page is entered: a check repeated since then may have changed the verdict.
    ShowVerdict();
    return true;
}

void CPspFinalPageDlg::ShowVerdict()
{
    std::string text;
    std::string inquiry;
    // The names are only decoration: if a command fails, the text keeps what it had so far and the
    // verdict is still shown.
    IgnoreCmdError("reading the scanner's names", [&] {
        const CScannerKorvo& scanner = InspectScanner();
        text = "Ver. " + scanner.GetFirmwareRevision() + "\n" + scanner.GetBoardPartNumber();
        inquiry = scanner.GetInquiryText();
    });
    if (IsAllOK()) {
        m_messenger.ShowStatus(inquiry);
        text += " OK!";
    } else {
        text += " NG!";
    }
    SetDlgItemText(IDC_VERDICT, text);
}
