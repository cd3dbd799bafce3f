/*
 * Turns each motor's Start and Stop into a call on the application's scanner, passing the fields
 * as they stand at that moment. The running flag changes before the call, so it keeps its new
 * value even when the command fails.
 */
#include "Scanner/Motor.h"

#include "Scanner/AppScannerCommand.h"

CMainMotor::~CMainMotor()
{
    // Named with its class because a virtual call in a destructor does not reach a further derived
    // override.
    if (running)
        CMainMotor::Stop();
}

void CMainMotor::Start()
{
    running = 1;
    SendToAppScanner([this](CScannerKorvo& s) { s.MainMotorRun(speed, reverse != 0, colorProfile != 0); });
}

void CMainMotor::Stop()
{
    running = 0;
    SendToAppScanner([](CScannerKorvo& s) { s.MainMotorStop(); });
}

CPickMotor::~CPickMotor()
{
    CPickMotor::Stop();
}

void CPickMotor::Start()
{
    running = 1;
    SendToAppScanner([this](CScannerKorvo& s) { s.PickMotorRun(speed, reverse != 0, colorProfile != 0); });
}

void CPickMotor::Stop()
{
    running = 0;
    SendToAppScanner([](CScannerKorvo& s) { s.PickMotorStop(); });
}

CFlatBetMotor::~CFlatBetMotor()
{
    CFlatBetMotor::Stop();
}

void CFlatBetMotor::Start()
{
    running = 1;
    // Colour comes before direction here, unlike the other two motors, and speed is not passed.
    SendToAppScanner([this](CScannerKorvo& s) { s.FlatbedMotorRun(colorProfile != 0, reverse != 0); });
}

void CFlatBetMotor::Stop()
{
    running = 0;
    SendToAppScanner([](CScannerKorvo& s) { s.FlatbedMotorStop(); });
}
