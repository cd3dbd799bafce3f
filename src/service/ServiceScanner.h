#pragma once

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
