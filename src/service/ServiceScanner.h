#pragma once

class CScannerKorvo;

// The application's scanner for the service dialogs. Without one, a command error is
// thrown, so the dialogs treat "no scanner" like a scanner that does not answer.
CScannerKorvo& ServiceScanner();
