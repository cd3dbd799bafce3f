#include "presence/WaitDialog.h"

#include "app/base/Log.h"
#include "app/base/UserException.h"
#include "link/CmdError.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <exception>
#include <system_error>
#include <thread>

namespace {

// Shared by every wait window of the process, so the blinking keeps its rhythm from one
// window to the next.
std::atomic<unsigned> g_blinkTicks{0};

} // namespace

CWaitDialog::CWaitDialog(ui::CDialog* parent) : ui::CDialog(kTemplateId, parent) {}

void CWaitDialog::SetWaitText(const std::string& text, bool blink)
{
    m_text = text;
    m_blink = blink;
}

int CWaitDialog::RunWork(WorkFunction work)
{
    m_result = -1;
    m_workEnded = false;
    std::thread worker;
    try {
        worker = std::thread([this, &work] { Work(work); });
    } catch (const std::system_error& e) {
        LogPrintf("The worker thread could not be started: %s\n", e.what());
        return -1;
    }
    DoModal();
    // The work uses the caller's objects: it must have ended before they can go. Normally
    // it has (the window closes only then); after an aborted run this waits for it.
    worker.join();
    return m_result;
}

void CWaitDialog::Work(const WorkFunction& work)
{
    try {
        m_result = work();
    } catch (const CCmdError& e) {
        LogPrintf("The work of the wait window failed: %s\n", e.what());
        ui::MessageBox(this, e.GetMessageText(), "", ui::MB_OK | ui::MB_TOPMOST);
    } catch (const CUserException&) {
        // A silent abort of the work: the result stays -1.
    } catch (const std::exception& e) {
        // Escaping the thread would end the process; the window must close all the same.
        LogPrintf("The work of the wait window failed: %s\n", e.what());
    }
    m_workEnded = true;
}

bool CWaitDialog::OnInitDialog()
{
    SetTimer(kPollTimer, kPollMs);
    if (m_blink)
        SetTimer(kBlinkTimer, kBlinkMs);
    ui::LocaliseDialog(*this);
    SetDlgItemText(kTextId, m_text);
    return true;
}

void CWaitDialog::OnTimer(int id)
{
    if (id == kPollTimer) {
        if (m_workEnded) {
            KillTimer(kPollTimer);
            KillTimer(kBlinkTimer);
            EndDialog(ui::IDOK);
        }
    } else if (id == kBlinkTimer) {
        const unsigned tick = ++g_blinkTicks;
        SetDlgItemText(kTextId, tick % 4 == 0 ? std::string() : m_text);
    }
}

bool CWaitDialog::PreTranslateKey(ui::Key key, int)
{
    return key == ui::Key::Enter || key == ui::Key::Escape;
}
