#pragma once

#include "cdb/FieldLayout.h"
#include "cdb/MsgBuffer.h"

#include <cstdint>

// The data sent with the mechanism commands (motors, output byte, LED lighting).
namespace mechdata {

using layout::Field;

// FFh 50h main motor, 3-byte FFh 5Eh pickup motor, 3-byte FFh 5Fh flatbed motor.
namespace motor {
inline constexpr std::size_t kSize = 3;
inline constexpr Field kSpeed{"speed", 0, 2}; // the flatbed's run code 0001h
inline constexpr Field kFlags{"direction and speed profile", 2, 1};
inline constexpr Field kAll[] = {kSpeed, kFlags};
} // namespace motor

// 8-byte FFh 5Eh jog motor.
namespace jog {
inline constexpr std::size_t kSize = 8;
inline constexpr Field kCode{"run or stop code", 0, 1};
inline constexpr Field kSpeed{"speed", 2, 2};
inline constexpr Field kSecond{"second value", 4, 2};
inline constexpr Field kFlag{"flag", 7, 1};
inline constexpr Field kAll[] = {kCode, kSpeed, kSecond, kFlag};
} // namespace jog

// FFh 53h LED lighting, 5 bytes.
namespace ledlighting {
inline constexpr std::size_t kSize = 5;
inline constexpr Field kLeds{"LED bits", 0, 1};
inline constexpr Field kMode{"mode flag", 2, 1};
inline constexpr Field kAll[] = {kLeds, kMode};
} // namespace ledlighting

static_assert(layout::Fits(motor::kAll, motor::kSize));
static_assert(layout::Fits(jog::kAll, jog::kSize));
static_assert(layout::Fits(ledlighting::kAll, ledlighting::kSize));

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
