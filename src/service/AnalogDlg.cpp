/*
 * Shows what a background poll reads from the scanner's ultrasonic block. The poll's callback only
 * posts kPollMessage; OnMessage then fetches the samples or a lost connection from m_poll, so the
 * pages are updated on the window's own thread. m_shown is the page that gets the blocks. The poll
 * starts after the pages exist and is stopped when the window goes.
 */
#include "service/AnalogDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "service/ServiceScanner.h"
#include "ui/Localise.h"

CAnalogDlg::CAnalogDlg(ui::CDialog* parent)
    : CDialog(kTemplateId, parent), m_ussPage(this),
      m_poll("Ultrasonic sensor monitor", CServicePoll::ScannerRead(&CScanner::ReadUssData),
             [this] { PostMessage(kPollMessage); })
{
}

// The poll posts to this window; it must have ended before the members go.
CAnalogDlg::~CAnalogDlg() { m_poll.Stop(); }

bool CAnalogDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    CreateChild(m_ussPage, IDC_PAGE_FRAME);
    // Created hidden and disabled, since SelectPage is what turns a page on.
    m_ussPage.ShowWindow(false);
    m_ussPage.EnableWindow(false);
    // The order must match the list items added below: SelectPage uses the selection as the index
    // here.
    m_pages = {&m_ussPage};
    ui::CControl& list = Item(IDC_PAGES);
    list.ResetContent();
    list.AddString(LocalText("USS"));
    list.SetCurSel(0);
    SelectPage();
    m_poll.Start();
    return true;
}

void CAnalogDlg::SelectPage()
{
    const int sel = Item(IDC_PAGES).CurSel();
    // With the single page only selection 0 passes; a negative or larger one leaves the shown page
    // as it is.
    if (sel < 0 || sel >= static_cast<int>(m_pages.size()))
        return;
    CAnalogPage* page = m_pages[static_cast<std::size_t>(sel)];
    if (page == m_shown)
        return;
    if (m_shown) {
        m_shown->EnableWindow(false);
        m_shown->ShowWindow(false);
    }
    page->EnableWindow(true);
    page->ShowWindow(true);
    m_shown = page;
}

bool CAnalogDlg::OnCommand(int id, int code)
{
    if (id == IDC_PAGES && code == ui::CBN_SELENDOK) {
        SelectPage();
        return true;
    }
    if (code != ui::BN_CLICKED)
        return false;
    if (id == IDC_CLOSE || id == ui::IDOK || id == ui::IDCANCEL) {
        // OK, Cancel and Close all end alike, so the caller cannot tell them apart by the result.
        EndDialog(ui::IDCANCEL);
        return true;
    }
    return false;
}

ui::LResult CAnalogDlg::OnMessage(unsigned msg, ui::WParam, ui::LParam)
{
    if (msg != kPollMessage)
        return 0;
    // A loss goes first and ends the handling, so samples waiting with it are not drawn over the
    // inactive page.
    if (auto loss = m_poll.TakeLoss()) {
        ScannerLost(*loss);
        return 1;
    }
    // Every block read since the last message, in order; a failed read leaves the page as
    // it was.
    for (const CServicePoll::Sample& s : m_poll.TakeSamples())
        if (m_shown && s.bytes)
            m_shown->ShowBlock(*s.bytes);
    return 1;
}

void CAnalogDlg::ScannerLost(const CCmdError& error)
{
    // Hidden pages are marked as well, so choosing one later does not bring up old readings.
    for (CAnalogPage* page : m_pages)
        page->ShowInactive();
    ShowCommandError(*this, error);
}

// Stopped here because the poll posts to this window; the destructor's Stop also covers a dialog
// whose window was never created.
void CAnalogDlg::OnDestroy() { m_poll.Stop(); }
