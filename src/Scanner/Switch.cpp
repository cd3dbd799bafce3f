/*
 * Switches the clutch, shutter and flapper by sending the matching command through
 * SendToAppScanner. Each object notes its state in running before it sends, and its destructor
 * sends the off command only if that flag is still set.
 */
#include "Scanner/Switch.h"

#include "Scanner/AppScannerCommand.h"

CClutch::~CClutch()
{
    if (running)
        CClutch::Stop();
}

void CClutch::Start()
{
    running = 1;
    SendToAppScanner([](CScannerKorvo& s) { s.ClutchOn(); });
}

void CClutch::Stop()
{
    // Cleared before sending, so the destructor does not repeat a Stop already attempted.
    running = 0;
    SendToAppScanner([](CScannerKorvo& s) { s.ClutchOff(); });
}

CShutter::~CShutter()
{
    if (running)
        CShutter::Stop();
}

void CShutter::Start()
{
    running = 1;
    SendToAppScanner([](CScannerKorvo& s) { s.ShutterOn(); });
}

void CShutter::Stop()
{
    running = 0;
    SendToAppScanner([](CScannerKorvo& s) { s.ShutterOff(); });
}

CFlapper::~CFlapper()
{
    if (running)
        CFlapper::Stop();
}

void CFlapper::Start()
{
    running = 1;
    SendToAppScanner([](CScannerKorvo& s) { s.FlapperOn(); });
}

void CFlapper::Stop()
{
    running = 0;
    SendToAppScanner([](CScannerKorvo& s) { s.FlapperOff(); });
}
