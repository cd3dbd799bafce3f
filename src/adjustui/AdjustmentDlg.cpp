#include "adjustui/AdjustmentDlg.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "app/base/UserException.h"
#include "link/CmdError.h"
#include "pipeline/core/MessageString.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

CAdjustmentDlg::CAdjustmentDlg(ui::CDialog* owner) : ui::CDialog(kTemplateId, owner), m_owner(owner) {}

CAdjustmentDlg::~CAdjustmentDlg()
{
    // The job works on the caller's objects; they must outlive it.
    if (m_thread.joinable())
        m_thread.join();
}

std::string CAdjustmentDlg::Prefix() const
{
    if (m_stepNumber == 0)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "No.%d\n\n", m_stepNumber);
    return text;
}

bool CAdjustmentDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    m_ended = false;
    m_failed = false;
    m_workerResult = 0;
    try {
        m_thread = std::thread([this] { Job(); });
    } catch (const std::system_error& e) {
        // Without its job the window only waits to be closed from its caption.
        LogPrintf("The adjustment's worker thread could not be started: %s\n", e.what());
        ShowItem(kPictureId, false);
        return true;
    }
    SetTimer(kPollTimer, kPollMs);
    ShowItem(kPictureId, false);
    return true;
}

void CAdjustmentDlg::Job()
{
    const bool worker = static_cast<bool>(m_worker);
    try {
        if (worker)
            m_workerResult = m_worker(m_owner);
        else
            StepJob();
    } catch (const CCmdError& e) {
        LogPrintf("The adjustment job failed: %s\n", e.what());
        // The step job's box stays above everything; a worker function's is an ordinary one.
        ui::MessageBox(this, e.GetMessageText(), "", worker ? ui::MB_OK : ui::MB_OK | ui::MB_TOPMOST);
        m_failed = true;
    } catch (const CUserException&) {
        // The job was given up silently; it did not complete.
        m_failed = true;
    } catch (const std::exception& e) {
        // Escaping the thread would end the process; the window must close all the same.
        LogPrintf("The adjustment job failed: %s\n", e.what());
        m_failed = true;
    }
    m_ended = true;
}

void CAdjustmentDlg::StepJob()
{
    CScannerKorvo* scanner = GetAppScanner();
    if (!scanner) {
        LogPrintf("The adjustment job has no scanner.\n");
        m_failed = true;
        return;
    }
    scanner->ObjectPosition(0);
    if (m_extraPositioning)
        scanner->ObjectPosition(4);

    const std::string prefix = Prefix();
    const auto connectCheck = [&] {
        const std::string text = prefix + "Check Sensor Connected...";
        if (!ui::CWindowManager::Get().InvokeOnGuiThread([&] { SetDlgItemText(kTextId, text); }))
            LogPrintf("The progress text could not be shown: %s\n", text.c_str());
        scanner->ConnectCheck();
    };
    if (m_connectCheck1)
        connectCheck();
    if (m_connectCheck2)
        connectCheck();
    if (m_registration)
        scanner->RegistAdjustment();
    if (m_counterClearing)
        scanner->ResetCounters();
    if (m_scaleRate)
        scanner->ScaleRateAdjustment();
}

void CAdjustmentDlg::OnTimer(int id)
{
    if (id != kPollTimer)
        return;
    if (m_ended) {
        KillTimer(kPollTimer);
        EndDialog(m_failed ? ui::IDCANCEL : ui::IDOK);
        return;
    }
    CScannerKorvo* scanner = GetAppScanner();
    if (!scanner)
        return;
    // Only the newest text matters; a busy job may have posted many since the last tick.
    std::unique_ptr<CMessageString> last;
    while (auto status = scanner->PopStatus())
        last = std::move(status);
    if (last)
        SetDlgItemText(kTextId, Prefix() + last->GetText());
}

void CAdjustmentDlg::OnClose()
{
    // The caption's close box ends only a window whose job never started.
    if (!m_thread.joinable())
        EndDialog(ui::IDCANCEL);
}

bool CAdjustmentDlg::PreTranslateKey(ui::Key key, int)
{
    return key == ui::Key::Enter || key == ui::Key::Escape;
}
