#include "app/Config.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "ui/Localise.h"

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
        // A command error while connecting counts as no scanner.
        const bool ok =
            IgnoreCmdError("connecting to the scanner", [&] { connected = scanner->ConnectByName(m_names); });
        if (connected && ok)
            return true;
        if (DoModal() != ui::IDOK)
            return false;
    }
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
