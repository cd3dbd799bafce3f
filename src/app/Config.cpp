#include "app/Config.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "app/base/LocText.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

CConfig::CConfig(ui::CDialog* parent) : ui::CDialog(kTemplateId, parent) {}

bool CConfig::SearchScanner()
{
    CScannerKorvo* scanner = GetAppScanner();
    if (!scanner) {
        LogPrintf("The device search has no scanner object\n");
        return false;
    }
    for (;;) {
        bool connected = false;
        const auto error = CatchCmdError([&] { connected = scanner->ConnectByName(m_names); });
        if (connected && !error)
            return true;
        if (error && error->GetLinkFault() == LinkFault::InUse) {
            // The scanner is there but another program has it: say which, and try again when
            // the user has closed that program. Nothing here waits on its own.
            LogPrintf("%s\n", error->what());
            if (!AskToWaitForHolder(*error))
                return false;
            continue;
        }
        // Any other command error while connecting counts as no scanner.
        if (error)
            LogIgnoredCmdError("connecting to the scanner", *error);
        if (DoModal() != ui::IDOK)
            return false;
    }
}

bool CConfig::AskToWaitForHolder(const CCmdError& inUse)
{
    const int answer = ui::MessageBox(this, inUse.GetMessageText(), LocalText("Config"), ui::MB_ICONWARNING,
                                      {{kWaitId, LocalText("&Wait")}, {ui::IDCANCEL, LocalText("Cancel")}});
    return answer == kWaitId;
}

bool CConfig::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    return true;
}

bool CConfig::OnCommand(int id, int /*code*/)
{
    if (id != kRescanId)
        return false;
    if (CScannerKorvo* scanner = GetAppScanner())
        IgnoreCmdError("rescanning for the scanner", [&] { scanner->Reset(); });
    EndDialog(ui::IDOK);
    return true;
}
