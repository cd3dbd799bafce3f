#include "service/ServiceScanner.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "link/CmdError.h"

CScannerKorvo& ServiceScanner()
{
    CScannerKorvo* scanner = GetAppScanner();
    if (!scanner)
        throw new CCmdError(LocalText("No Devices Found."));
    return *scanner;
}
