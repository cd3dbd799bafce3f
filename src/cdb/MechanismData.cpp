/*
 * Packs motor and LED settings into the short blocks that go with mechanism commands; each
 * function starts from a fresh buffer, sets its fields and returns it, relying on untouched bytes
 * being zero.
 */
#include "cdb/MechanismData.h"

namespace mechdata {

CMsgBuffer MotorRun(std::uint32_t speed, bool reverse, bool colour)
{
    CMsgBuffer b(motor::kSize);
    layout::Set(b, motor::kSpeed, speed);
    layout::Set(b, motor::kFlags, (reverse ? 0x02u : 0u) | (colour ? 0x01u : 0u));
    return b;
}

CMsgBuffer MotorStop()
{
    return CMsgBuffer(motor::kSize);
}

// Colour comes before reverse here, the opposite of MotorRun; both are bool, so swapped arguments
// compile silently.
CMsgBuffer FlatbedMotorRun(bool colour, bool reverse)
{
    CMsgBuffer b(motor::kSize);
    layout::Set(b, motor::kSpeed, 0x0001);
    layout::Set(b, motor::kFlags, (colour ? 0x01u : 0u) | (reverse ? 0x02u : 0u));
    return b;
}

CMsgBuffer JogMotor(bool run, std::uint16_t speed, std::uint16_t second, bool flag)
{
    CMsgBuffer b(jog::kSize);
    layout::Set(b, jog::kCode, run ? 0x11 : 0x12);
    layout::Set(b, jog::kSpeed, speed);
    layout::Set(b, jog::kSecond, second);
    // The flag is stored inverted, and speed and second value are sent for a stop too.
    layout::Set(b, jog::kFlag, flag ? 0 : 1);
    return b;
}

CMsgBuffer LedLighting(const LedFlags& f)
{
    CMsgBuffer b(ledlighting::kSize);
    // Front LEDs use the high half of the byte and back LEDs the low half: front red with back
    // blue gives 41h.
    unsigned bits = 0;
    bits |= f.frontRed ? 0x40u : 0u;
    bits |= f.frontGreen ? 0x20u : 0u;
    bits |= f.frontBlue ? 0x10u : 0u;
    bits |= f.backRed ? 0x04u : 0u;
    bits |= f.backGreen ? 0x02u : 0u;
    bits |= f.backBlue ? 0x01u : 0u;
    layout::Set(b, ledlighting::kLeds, bits);
    layout::Set(b, ledlighting::kMode, f.mode ? 1 : 0);
    return b;
}

} // namespace mechdata
