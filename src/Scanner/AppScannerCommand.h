#pragma once

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "link/CmdError.h"

// Runs op on the application's scanner, when there is one; a command error is logged and
// dropped: how the mechanism components and the LED lighting talk to the scanner.
template <class Op>
void SendToAppScanner(Op&& op)
{
    if (CScannerKorvo* scanner = GetAppScanner())
        IgnoreCmdError("a mechanism component", [&] { op(*scanner); });
}
