#pragma once

#include <cstdint>
#include <span>

namespace vscanner {

// The LED switches of the sensor check (FFh 53h: byte 0 bits 6/5/4 front red/green/blue,
// 2/1/0 back; byte 2 the mode flag) and the power LED blinking (SEND 84h, byte 2 = 2).
// These are independent of the LED values the scans use (adjustment page).
class CLedLighting {
public:
    void Set(std::span<const std::uint8_t> data)
    {
        m_bits = static_cast<std::uint8_t>(data[0] & 0x77);
        m_modeFlag = data[2] != 0;
    }
    std::uint8_t Bits() const { return m_bits; }
    bool ModeFlag() const { return m_modeFlag; }
    void SetPowerBlink(bool on) { m_blink = on; }
    bool PowerBlink() const { return m_blink; }
    void PowerOn() { *this = CLedLighting{}; }

private:
    std::uint8_t m_bits = 0;
    bool m_modeFlag = false;
    bool m_blink = false;
};

} // namespace vscanner
