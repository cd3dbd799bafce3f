#pragma once

#include "cdb/MsgBuffer.h"

#include <cstdint>

// The data sent with the mechanism commands (motors, output byte, LED lighting).
namespace mechdata {

// FFh 50h (main motor) and the 3-byte FFh 5Eh (pickup motor): speed (low 16 bits), then
// bit 1 = reverse, bit 0 = colour speed profile.
CMsgBuffer MotorRun(std::uint32_t speed, bool reverse, bool colour);
// Three zero bytes stop the main, pickup or flatbed motor.
CMsgBuffer MotorStop();
// The 3-byte FFh 5Fh: 0001h to run, then bit 0 = colour profile, bit 1 = reverse.
CMsgBuffer FlatbedMotorRun(bool colour, bool reverse);
// The 8-byte FFh 5Eh: 11h to run or 12h to stop, speed, second value, byte 7 = 1 when the
// flag is clear.
CMsgBuffer JogMotor(bool run, std::uint16_t speed, std::uint16_t second, bool flag);

constexpr std::uint8_t kClutchBit = 0x01, kShutterBit = 0x02, kFlapperBit = 0x04;
// The output byte (1-byte FFh 5Fh) after switching the masked bits on or off.
constexpr std::uint8_t OutputByte(std::uint8_t current, std::uint8_t mask, bool on)
{
    return static_cast<std::uint8_t>(on ? (current | mask) : (current & ~mask));
}

struct LedFlags {
    bool frontRed = false, frontGreen = false, frontBlue = false;
    bool backRed = false, backGreen = false, backBlue = false;
    bool mode = false;
};
// FFh 53h, 5 bytes: byte 0 bits 6, 5, 4 front red, green, blue and 2, 1, 0 back; byte 2 the
// mode flag.
CMsgBuffer LedLighting(const LedFlags& f);

} // namespace mechdata
