#include "service/ServiceScanner.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "ui/MessageBox.h"

CScannerKorvo& ServiceScanner()
{
    CScannerKorvo* scanner = GetAppScanner();
    if (!scanner)
        throw CCmdError(LocalText("No Devices Found."));
    return *scanner;
}

void ShowCommandError(ui::CDialog& owner, const CCmdError& error)
{
    LogPrintf("Command failed: %s\n", error.what());
    ui::MessageBox(&owner, error.GetMessageText(), "", ui::MB_OK | ui::MB_TOPMOST);
}

bool IsScannerLost(const CCmdError& error)
{
    switch (error.GetLinkFault()) {
    case LinkFault::NotOpen:
    case LinkFault::NoDevice:
    case LinkFault::Disconnected:
        return true;
    default:
        return false;
    }
}
