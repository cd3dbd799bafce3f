#pragma once

#include <array>
#include <cstdint>

namespace vscanner {

// A three-wire serial EEPROM of 128 16-bit words behind the scanner's GPIO register. The
// host raises chip select, clocks in a start bit, the read code 10b and an 8-bit word
// address on rising clock edges (leading zeros before the start bit are ignored), then
// clocks the word out most significant bit first: each rising edge after the address puts
// the next data bit on the output, so the host samples D15 after the first read clock.
class CSerialEeprom {
public:
    static constexpr int kWords = 128;

    CSerialEeprom();

    // The three lines to the EEPROM as the GPIO register drives them now.
    void Drive(bool chipSelect, bool clock, bool dataIn);
    bool DataOut() const { return m_dataOut; }

    std::uint16_t Word(int address) const { return m_words[static_cast<std::size_t>(address & 0x7F)]; }
    void SetWord(int address, std::uint16_t value) { m_words[static_cast<std::size_t>(address & 0x7F)] = value; }

private:
    enum class Phase { Idle, WaitStart, Opcode, Address, Reading, Ignore };

    void RisingEdge(bool dataIn);

    std::array<std::uint16_t, kWords> m_words{};
    Phase m_phase = Phase::Idle;
    bool m_clock = false;
    bool m_dataOut = false;
    int m_bits = 0;
    unsigned m_opcode = 0;
    unsigned m_address = 0;
    int m_readBit = 0;
};

} // namespace vscanner
