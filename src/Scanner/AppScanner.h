#pragma once

class CScannerKorvo;

// The process's one scanner object. The application object owns it and registers it here
// for its whole run; every dialog, worker and component reaches it through GetAppScanner.
// Null while no application scanner is registered.
CScannerKorvo* GetAppScanner();
void SetAppScanner(CScannerKorvo* scanner);
