#include "cdb/MechanismData.h"

namespace mechdata {

CMsgBuffer MotorRun(std::uint32_t speed, bool reverse, bool colour)
{
    CMsgBuffer b(3);
    b.SetWord(0, speed);
    b.SetByte(2, (reverse ? 0x02u : 0u) | (colour ? 0x01u : 0u));
    return b;
}

CMsgBuffer MotorStop()
{
    return CMsgBuffer(3);
}

CMsgBuffer FlatbedMotorRun(bool colour, bool reverse)
{
    CMsgBuffer b(3);
    b.SetWord(0, 0x0001);
    b.SetByte(2, (colour ? 0x01u : 0u) | (reverse ? 0x02u : 0u));
    return b;
}

CMsgBuffer JogMotor(bool run, std::uint16_t speed, std::uint16_t second, bool flag)
{
    CMsgBuffer b(8);
    b.SetByte(0, run ? 0x11 : 0x12);
    b.SetWord(2, speed);
    b.SetWord(4, second);
    b.SetByte(7, flag ? 0 : 1);
    return b;
}

CMsgBuffer LedLighting(const LedFlags& f)
{
    CMsgBuffer b(5);
    unsigned bits = 0;
    bits |= f.frontRed ? 0x40u : 0u;
    bits |= f.frontGreen ? 0x20u : 0u;
    bits |= f.frontBlue ? 0x10u : 0u;
    bits |= f.backRed ? 0x04u : 0u;
    bits |= f.backGreen ? 0x02u : 0u;
    bits |= f.backBlue ? 0x01u : 0u;
    b.SetByte(0, bits);
    b.SetByte(2, f.mode ? 1 : 0);
    return b;
}

} // namespace mechdata
