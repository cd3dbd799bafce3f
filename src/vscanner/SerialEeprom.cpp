#include "vscanner/SerialEeprom.h"

namespace vscanner {

CSerialEeprom::CSerialEeprom()
{
    // A plausible factory content: word i holds a checksum-like pattern; callers overwrite
    // what they need (identity, serial) through SetWord.
    for (int i = 0; i < kWords; ++i) {
        m_words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0xA500 | ((i * 37) & 0xFF));
    }
}

void CSerialEeprom::Drive(bool chipSelect, bool clock, bool dataIn)
{
    if (!chipSelect) {
        m_phase = Phase::Idle;
        m_dataOut = false;
        m_clock = clock;
        return;
    }
    if (m_phase == Phase::Idle) {
        m_phase = Phase::WaitStart;
    }
    const bool rising = clock && !m_clock;
    m_clock = clock;
    if (rising) {
        RisingEdge(dataIn);
    }
}

void CSerialEeprom::RisingEdge(bool dataIn)
{
    switch (m_phase) {
    case Phase::Idle:
    case Phase::Ignore:
        return;
    case Phase::WaitStart:
        if (dataIn) {
            m_phase = Phase::Opcode;
            m_bits = 0;
            m_opcode = 0;
        }
        return;
    case Phase::Opcode:
        m_opcode = (m_opcode << 1) | (dataIn ? 1u : 0u);
        if (++m_bits == 2) {
            m_phase = Phase::Address;
            m_bits = 0;
            m_address = 0;
        }
        return;
    case Phase::Address:
        m_address = (m_address << 1) | (dataIn ? 1u : 0u);
        if (++m_bits == 8) {
            // Only READ (10b) is served; other codes leave the chip idle until deselected.
            m_phase = m_opcode == 2 ? Phase::Reading : Phase::Ignore;
            m_address &= 0x7F;
            m_readBit = 0;
        }
        return;
    case Phase::Reading:
        m_dataOut = ((Word(static_cast<int>(m_address)) >> (15 - m_readBit)) & 1) != 0;
        if (++m_readBit == 16) {  // sequential read runs on into the next word
            m_readBit = 0;
            m_address = (m_address + 1) & 0x7F;
        }
        return;
    }
}

} // namespace vscanner
