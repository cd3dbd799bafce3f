#include "inspect/CheckTemplatePropertyPage.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "inspect/InspectionChecks.h"
#include "inspect/ResultSet.h"
#include "platform/Clock.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"
#include "ui/PropertySheet.h"

#include <system_error>

namespace {

// The run number of the check on this thread, sent with its end.
thread_local unsigned t_run = 0;

} // namespace

CScannerKorvo& InspectScanner()
{
    CScannerKorvo* scanner = GetAppScanner();
    if (!scanner)
        throw CCmdError(LocalText("No Devices Found."));
    return *scanner;
}

CCheckTemplatePropertyPage::CCheckTemplatePropertyPage(int templateId, CResultSet& results)
    : CPropertyPage(templateId), m_results(results)
{
}

CCheckTemplatePropertyPage::~CCheckTemplatePropertyPage()
{
    StopCheck();
}

// ---- the check thread -------------------------------------------------------------------

void CCheckTemplatePropertyPage::StartCheck()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lk(m_startLock);
        m_settled = false;
    }
    try {
        const unsigned run = ++m_run;
        m_thread = std::thread([this, run] {
            t_run = run;
            RunCheck();
            MarkSettled();
        });
    } catch (const std::system_error& e) {
        LogPrintf("The check thread of %s could not be started: %s\n", GetCheckName().c_str(), e.what());
        if (ui::CPropertySheet* sheet = GetSheet())
            sheet->EndDialog(ui::IDCANCEL);
        throw;
    }
    // On a virtual clock only the dialog thread moves time: it must not do so before the
    // check has reached its first wait on the clock, or that wait would start late. On the
    // real clock time runs by itself and nothing is awaited.
    if (dynamic_cast<platform::VirtualClock*>(&platform::GetClock())) {
        std::unique_lock lk(m_startLock);
        m_startCv.wait_for(lk, kSettleLimit, [this] { return m_settled; });
    }
}

void CCheckTemplatePropertyPage::MarkSettled()
{
    std::lock_guard lk(m_startLock);
    m_settled = true;
    m_startCv.notify_all();
}

void CCheckTemplatePropertyPage::StopCheck()
{
    bool expected = false;
    if (!m_stop.compare_exchange_strong(expected, true))
        return; // a stop is already under way
    {
        std::lock_guard lk(m_lock);
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_stop.store(false);
}

int CCheckTemplatePropertyPage::RunCheck()
{
    int r = -1;
    try {
        r = DoCheck();
    } catch (const CCmdError& e) {
        KeepCheckError(e);
        r = -1;
    } catch (const std::exception& e) {
        // Escaping the thread would end the process; the check counts as failed.
        LogPrintf("%s ended with an error: %s\n", GetCheckName().c_str(), e.what());
        r = -1;
    }
    if (m_skip.load() && r == -1) {
        r = -2;
        SetResultNG();
    } else if (r != 0 && IsStopRequested()) {
        // Left or closed while checking: the unit was not judged, so nothing is recorded.
        PostMessage(WM_CHECK_ENDED, static_cast<ui::WParam>(r), static_cast<ui::LParam>(t_run));
        return r;
    } else if (r == 0) {
        if (!IsOkRecorded()) {
            PostMessage(WM_CHECK_ENDED, 0, static_cast<ui::LParam>(t_run));
            return 0;
        }
        SetResultOK();
    } else {
        SetResultNG();
    }
    PostMessage(WM_CHECK_ENDED, static_cast<ui::WParam>(r), static_cast<ui::LParam>(t_run));
    return r;
}

bool CCheckTemplatePropertyPage::Pause(std::chrono::milliseconds d)
{
    std::unique_lock lk(m_lock);
    // A virtual clock asks the condition once before and again after it has taken the wait
    // in: from the second question on, this thread counts as waiting on the clock.
    int asked = 0;
    const bool stopped = platform::GetClock().WaitFor(lk, m_wake, d, [this, &asked] {
        if (++asked == 2)
            MarkSettled();
        return m_stop.load();
    });
    MarkSettled();
    return !stopped;
}

void CCheckTemplatePropertyPage::WaitInterval()
{
    const int ms = Settings().GetInt(GetSection(), "WaitTime", 1000);
    Pause(std::chrono::milliseconds(ms > 0 ? ms : 0));
}

void CCheckTemplatePropertyPage::KeepCheckError(const CCmdError& error)
{
    LogPrintf("%s: command failed: %s\n", GetCheckName().c_str(), error.what());
    std::lock_guard lk(m_lock);
    m_checkError = error.GetMessageText();
}

// ---- results ----------------------------------------------------------------------------

void CCheckTemplatePropertyPage::ClearAllResults()
{
    m_results.RemoveAll();
    PostMessage(WM_RESULTS_CHANGED);
}

void CCheckTemplatePropertyPage::ClearResults()
{
    // A page without a check of its own (the verdict page) owns no lines: every line begins
    // with the empty name, and removing them would wipe the run's results.
    if (GetCheckName().empty())
        return;
    m_results.RemoveStartingWith(GetCheckName());
    PostMessage(WM_RESULTS_CHANGED);
}

void CCheckTemplatePropertyPage::SetResultOK()
{
    m_results.Write(GetCheckName(), "OK");
    PostMessage(WM_RESULTS_CHANGED);
}

void CCheckTemplatePropertyPage::SetResultNG()
{
    m_results.Write(GetCheckName(), "NG");
    PostMessage(WM_RESULTS_CHANGED);
}

void CCheckTemplatePropertyPage::SetItemResult(const std::string& item, const std::string& value)
{
    m_results.Write(GetCheckName() + "." + item, value);
    PostMessage(WM_RESULTS_CHANGED);
}

bool CCheckTemplatePropertyPage::IsResultNG() const
{
    return m_results.OverallValue(GetCheckName()) == "NG";
}

bool CCheckTemplatePropertyPage::IsAllOK() const
{
    return m_results.IsAllOK();
}

void CCheckTemplatePropertyPage::QueueStatus(const std::string& text)
{
    {
        std::lock_guard lk(m_lock);
        m_status.push_back(text);
    }
    PostMessage(WM_STATUS_WAITING);
}

// ---- the dialog side --------------------------------------------------------------------

bool CCheckTemplatePropertyPage::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    ShowSummary();
    return true;
}

bool CCheckTemplatePropertyPage::OnSetActive()
{
    if (ui::CPropertySheet* sheet = GetSheet()) {
        const bool last = sheet->GetPageCount() > 0 && sheet->GetPage(sheet->GetPageCount() - 1) == this;
        sheet->SetWizardButtons(last ? static_cast<unsigned>(ui::PSWIZB_FINISH) : 0u);
    }
    ClearResults();
    StartCheck();
    return true;
}

bool CCheckTemplatePropertyPage::OnKillActive()
{
    StopCheck();
    return true;
}

void CCheckTemplatePropertyPage::OnDestroy()
{
    StopCheck();
}

void CCheckTemplatePropertyPage::GoToNextPage()
{
    ui::CPropertySheet* sheet = GetSheet();
    if (!sheet)
        return;
    const int active = sheet->GetActiveIndex();
    if (active < 0 || active + 1 >= sheet->GetPageCount())
        return;
    sheet->SetActivePage(active + 1);
}

bool CCheckTemplatePropertyPage::OnCommand(int id, int code)
{
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case IDC_SKIP:
        m_skip.store(true);
        if (m_thread.joinable())
            StopCheck();
        else
            GoToNextPage();
        m_skip.store(false);
        return true;
    case IDC_RETRY_ALL:
        ClearAllResults();
        if (ui::CPropertySheet* sheet = GetSheet())
            sheet->SetActivePage(0);
        return true;
    case IDC_RETRY:
        if (ui::CPropertySheet* sheet = GetSheet())
            sheet->SetActivePage(sheet->GetActiveIndex());
        return true;
    default:
        return false;
    }
}

ui::LResult CCheckTemplatePropertyPage::OnMessage(unsigned msg, ui::WParam w, ui::LParam l)
{
    switch (msg) {
    case WM_CHECK_ENDED: {
        ShowKeptError();
        // The end of a check that was stopped for a newer one (Retry) is old news.
        if (static_cast<unsigned>(l) != m_run)
            return 0;
        StopCheck();
        const int result = static_cast<int>(w);
        OnCheckEnded(result);
        // Only the page on show moves the wizard: a page left meanwhile stays behind.
        if (IsAutoNext() && GetSheet() && GetSheet()->GetActivePage() == this)
            GoToNextPage();
        return 0;
    }
    case WM_STATUS_WAITING:
        ShowQueuedStatus();
        return 0;
    case WM_RESULTS_CHANGED:
        ShowSummary();
        return 0;
    default:
        return 0;
    }
}

void CCheckTemplatePropertyPage::ShowQueuedStatus()
{
    for (;;) {
        std::string text;
        {
            std::lock_guard lk(m_lock);
            if (m_status.empty())
                return;
            text = std::move(m_status.front());
            m_status.pop_front();
        }
        SetDlgItemText(IDC_STATUS, text);
    }
}

void CCheckTemplatePropertyPage::ShowKeptError()
{
    std::optional<std::string> text;
    {
        std::lock_guard lk(m_lock);
        text.swap(m_checkError);
    }
    if (text)
        ui::MessageBox(this, *text, ui::ApplicationName(), ui::MB_OK);
}

void CCheckTemplatePropertyPage::ShowSummary()
{
    std::string all;
    for (const auto& line : m_results.Lines())
        all += line + "\n";
    SetDlgItemText(IDC_RESULTS, all);
    for (const auto& check : kInspectionChecks)
        if (ui::CControl* image = FindControl(check.summaryImageId))
            image->SetPicture(m_results.OverallValue(check.name) == "OK" ? kPictureOK : kPictureNG);
}
