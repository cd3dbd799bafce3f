#include "inspect/PspMotorCheckDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "ui/MessageBox.h"

#include <atomic>

namespace {

// One motor check at a time in the whole process: a second timer tick must not start
// another while the questions are open.
std::atomic<bool> g_motorCheckBusy{false};

constexpr std::uint32_t kFeedSpeed = 600, kSeparationSpeed = 300;

} // namespace

CPspMotorCheckDlg::CPspMotorCheckDlg(CResultSet& results)
    : CCheckTemplatePropertyPage(kTemplateId, results), m_messenger(*this)
{
}

bool CPspMotorCheckDlg::OnSetActive()
{
    CCheckTemplatePropertyPage::OnSetActive();
    SetTimer(kStartTimer, kStartMs);
    return true;
}

bool CPspMotorCheckDlg::OnKillActive()
{
    // A page left before its check began does not start it later.
    KillTimer(kStartTimer);
    KillTimer(kResultTimer);
    return CCheckTemplatePropertyPage::OnKillActive();
}

void CPspMotorCheckDlg::OnTimer(int id)
{
    if (id == kResultTimer) {
        KillTimer(kResultTimer);
        RecordAnswers();
        return;
    }
    if (id != kStartTimer)
        return;
    bool expected = false;
    if (!g_motorCheckBusy.compare_exchange_strong(expected, true))
        return;
    KillTimer(kStartTimer);
    struct Release {
        ~Release() { g_motorCheckBusy.store(false); }
    } release;
    RunMotorCheck();
}

void CPspMotorCheckDlg::RunMotorCheck()
{
    bool feed = false, separation = false;
    const char* running = "Feed motor";
    try {
        CScannerKorvo& scanner = InspectScanner();
        m_messenger.ShowStatusLines({"Feed motor check."});
        scanner.MainMotorRun(kFeedSpeed, false, true);
        feed = ui::MessageBox(this, LocalText("Feed motor moving?"), LocalText("Motor Check"),
                              ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
        scanner.MainMotorStop();
        if (!feed)
            LogPrintf("Motor Check: Feed motor answered No\n");
        running = "Separation motor";
        scanner.PickMotorRun(kSeparationSpeed, false, false);
        separation = ui::MessageBox(this, LocalText("Separation motor moving?"), LocalText("Motor Check"),
                                    ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
        scanner.PickMotorStop();
        if (!separation)
            LogPrintf("Motor Check: Separation motor answered No\n");
    } catch (const CCmdError& e) {
        // The motor that failed is left as the error left it; the next run or the scanner's
        // own stop ends it.
        LogPrintf("Motor Check: %s failed: %s\n", running, e.what());
        ui::MessageBox(this, e.GetMessageText(), ui::ApplicationName(), ui::MB_OK | ui::MB_ICONERROR);
        SetResultNG();
        return;
    }
    m_allYes = feed && separation;
    const int ms = Settings().GetInt(GetSection(), "WaitTime", 1000);
    SetTimer(kResultTimer, static_cast<unsigned>(ms > 0 ? ms : 1));
}

void CPspMotorCheckDlg::RecordAnswers()
{
    if (m_allYes) {
        SetResultOK();
        GoToNextPage();
    } else {
        SetResultNG();
    }
}
