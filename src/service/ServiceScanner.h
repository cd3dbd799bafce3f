#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CCmdError;
class CScannerKorvo;

namespace ui {
class CDialog;
}

// The application's scanner for the service dialogs. Without one, a command error is
// thrown, so the dialogs treat "no scanner" like a scanner that does not answer.
CScannerKorvo& ServiceScanner();

// Tells the user why a command of the dialog failed (a message box owned by the dialog)
// and logs it.
void ShowCommandError(ui::CDialog& owner, const CCmdError& error);

// True when the error says the scanner has gone or its connection has ended.
bool IsScannerLost(const CCmdError& error);

// The serial number's 16 bytes from a typed text: at most 15 bytes, since the last always
// stays zero, and a character that does not fit whole is left out rather than stored as a
// broken byte. Returns how many bytes of the text were kept.
std::size_t SerialNumberBytes(const std::string& text, std::uint8_t (&bytes)[16]);
