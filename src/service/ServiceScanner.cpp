/*
 * Helpers shared by the service dialogs: reaching the scanner, showing and classifying command
 * errors, and fitting a serial number into a fixed field. A missing scanner is thrown as a
 * CCmdError, so callers handle it like a failed command.
 */
#include "service/ServiceScanner.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cstring>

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
    // CServicePoll ends on these faults and keeps polling after others.
    switch (error.GetLinkFault()) {
    case LinkFault::NotOpen:
    case LinkFault::NoDevice:
    case LinkFault::Disconnected:
        return true;
    default:
        return false;
    }
}

std::size_t SerialNumberBytes(const std::string& text, std::uint8_t (&bytes)[16])
{
    // At most 15 bytes, leaving a zero at the end. With 14 ASCII letters and a two-byte character,
    // the cut at 15 would split that character, so n drops to 14.
    std::size_t n = std::min(text.size(), sizeof bytes - 1);
    // Back over the continuation bytes of a character that would be cut.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, text.data(), n);
    return n;
}
