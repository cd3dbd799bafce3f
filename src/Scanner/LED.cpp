/*
 * Keeps the wanted lighting as flags and sends the whole state on each change, since one scanner
 * call carries all thirteen values.
 */
#include "Scanner/LED.h"

#include "Scanner/AppScannerCommand.h"

CLED::~CLED()
{
    SendToAppScanner([](CScannerKorvo& s) {
        s.SetLedLighting(false, false, false, false, false, false, false, false, false, false, false, false, false);
    });
}

std::int32_t* CLED::Led(int n)
{
    std::int32_t* leds[] = {&led1, &led2, &led3, &led4, &led5, &led6};
    return n >= 1 && n <= 6 ? leds[n - 1] : nullptr;
}

void CLED::LedOn(int n)
{
    if (std::int32_t* led = Led(n))
        *led = 1;
    SendLighting();
}

void CLED::LedOff(int n)
{
    if (std::int32_t* led = Led(n))
        *led = 0;
    SendLighting();
}

void CLED::EnableBack()
{
    back = 1;
    SendLighting();
}

void CLED::ModeOn()
{
    modeFlag = 1;
    SendLighting();
}

void CLED::ModeOff()
{
    modeFlag = 0;
    SendLighting();
}

void CLED::SendLighting()
{
    const bool f = front != 0, b = back != 0;
    SendToAppScanner([&](CScannerKorvo& s) {
        // The order is LEDs 1-3 front, 1-3 back, 4-6 front, 4-6 back, then the mode. With only
        // led2 set and both sides on, the second and fifth arguments are true.
        s.SetLedLighting(led1 && f, led2 && f, led3 && f, led1 && b, led2 && b, led3 && b, led4 && f, led5 && f,
                         led6 && f, led4 && b, led5 && b, led6 && b, modeFlag != 0);
    });
}
