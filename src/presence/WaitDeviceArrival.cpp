/*
 * Drives the wait for a restarted scanner with two timers and the device relay. The reconnect
 * timer, armed at the start and again by an arrival, posts kMsgReconnect, whose handler tries to
 * connect. Success ends with IDOK, while the limit timer or a cancel goes through GiveUp to
 * IDCANCEL. m_finished is set on both ways out, so timers and messages that still come in are
 * ignored.
 */
#include "presence/WaitDeviceArrival.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "ui/MessageBox.h"

CWaitDeviceArrival::CWaitDeviceArrival(ui::CDialog* parent, int mode) : ui::CDialog(kTemplateId, parent), m_mode(mode)
{
}

std::string CWaitDeviceArrival::UpgradeWarning()
{
    static const char* const lines[] = {
        "<Attention>",
        "Do not turn off your computer and scanner or do not disconnect cable.",
        ("If you turn off your computer and scanner or disconnect cable while upgrading, the scanner will not "
         "work properly and you may need to call a service person for replacing parts."),
        "Do not run any applications.",
        "When you use a laptop computer, the power source should be taken via AC adapter, not via battery.",
        "Avoid going into stand-by mode during upgrading.",
    };
    std::string text;
    for (const char* line : lines) {
        // The break goes in front of a line once there is text, so the warning does not begin with
        // one.
        if (!text.empty())
            text += "\n";
        text += LocalText(line);
    }
    return text;
}

bool CWaitDeviceArrival::OnInitDialog()
{
    // Set anew so that the same object can run the dialog again.
    m_finished = false;
    Item(kIconId).SetPicture(kWarningPicture);
    SetDlgItemText(kTextId, m_text.empty() ? UpgradeWarning() : m_text);
    SetDlgItemText(ui::IDCANCEL, LocalText("Cancel"));
    if (CScannerKorvo* scanner = GetAppScanner()) {
        if (m_mode == kResetMode) {
            // The reply to a reset may be lost as the device leaves the bus; the wait below
            // finds out whether it restarted.
            IgnoreCmdError("resetting the scanner", [&] { scanner->ResetScanner(); });
        }
        // The old connection is dropped in every mode; Reconnect opens a new one.
        scanner->Close();
    }
    SetTimer(kReconnectTimer, kFirstWaitMs);
    SetTimer(kLimitTimer, kLimitMs);
    m_relay.Start(*this);
    return true;
}

void CWaitDeviceArrival::OnDestroy()
{
    m_relay.Stop();
}

void CWaitDeviceArrival::OnTimer(int id)
{
    if (m_finished)
        return;
    if (id == kReconnectTimer) {
        // Stopping the timer makes it fire once per arming, so a failed try is repeated only after
        // another arrival.
        KillTimer(kReconnectTimer);
        PostMessage(kMsgReconnect);
    } else if (id == kLimitTimer) {
        LogPrintf("The scanner did not come back within %u ms\n", kLimitMs);
        GiveUp();
    }
}

ui::LResult CWaitDeviceArrival::OnMessage(unsigned msg, ui::WParam, ui::LParam)
{
    if (m_finished)
        return 0;
    if (msg == CDeviceChangeRelay::kMsgDeviceChange) {
        // Taken whatever the event is, to keep one record per message. An arrival 20 s after the
        // start leads to a try at 24 s; other events change nothing.
        const auto n = m_relay.Take();
        if (n && n->event == platform::devwatch::kDeviceArrival)
            SetTimer(kReconnectTimer, kArrivalWaitMs);
    } else if (msg == kMsgReconnect) {
        Reconnect();
    }
    return 0;
}

void CWaitDeviceArrival::Reconnect()
{
    CScannerKorvo* scanner = GetAppScanner();
    // Without a scanner object nothing is tried, and the wait runs on until the limit timer or a
    // cancel ends it.
    if (!scanner)
        return;
    // Stays false if Connect throws before it returns, so only a completed and successful connect
    // ends the wait.
    bool connected = false;
    const bool ok = IgnoreCmdError("reconnecting the scanner", [&] { connected = scanner->Connect(0); });
    if (connected && ok) {
        m_finished = true;
        KillTimer(kLimitTimer);
        m_relay.Stop();
        EndDialog(ui::IDOK);
        return;
    }
    // Not back yet (or not answering): closed until the next arrival brings another try.
    scanner->Close();
}

void CWaitDeviceArrival::GiveUp()
{
    if (m_finished)
        return;
    // Set before the message box: messages for this dialog may still be handled while the box is
    // open, and a second GiveUp or a late reconnect must then do nothing.
    m_finished = true;
    KillTimer(kReconnectTimer);
    KillTimer(kLimitTimer);
    m_relay.Stop();
    if (CScannerKorvo* scanner = GetAppScanner())
        scanner->Close();
    ui::MessageBox(this, LocalText(kNotBackText), ui::ApplicationName(), ui::MB_OK | ui::MB_ICONWARNING);
    EndDialog(ui::IDCANCEL);
}

bool CWaitDeviceArrival::PreTranslateKey(ui::Key key, int)
{
    return key == ui::Key::Enter || key == ui::Key::Escape;
}
