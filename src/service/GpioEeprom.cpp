/*
 * Reads a serial EEPROM by switching single lines of a GPIO register. ReadBytes splits a byte
 * range into words, and ReadWord selects the chip, sends the read code and word address with
 * SendByte, then collects sixteen bits with ReceiveBit. Chip select has to stay on for that whole
 * exchange.
 */
#include "service/GpioEeprom.h"

#include "Scanner/Scanner.h"
#include "platform/Clock.h"

void CGpioEeprom::SetLine(std::uint32_t mask, bool on)
{
    // The register drives other lines too: they keep the value read.
    const std::uint32_t value = m_scanner.ReadMemoryLong(kGpioRegister);
    m_scanner.WriteMemoryLong(kGpioRegister, on ? (value | mask) : (value & ~mask));
}

void CGpioEeprom::Pause()
{
    platform::GetClock().SleepFor(kStep);
}

void CGpioEeprom::SendByte(std::uint8_t value)
{
    // The highest bit goes first. The data line is set while the clock is low, so it is stable
    // when the clock rises.
    for (int bit = 7; bit >= 0; --bit) {
        SetLine(kClock, false);
        Pause();
        SetLine(kDataToEeprom, ((value >> bit) & 1) != 0);
        SetLine(kClock, true);
        Pause();
    }
}

bool CGpioEeprom::ReceiveBit()
{
    SetLine(kClock, false);
    Pause();
    SetLine(kClock, true);
    Pause();
    return (m_scanner.ReadMemoryLong(kGpioRegister) & kDataFromEeprom) != 0;
}

std::uint16_t CGpioEeprom::ReadWord(std::uint8_t byteAddress)
{
    SetLine(kChipSelect, true);
    Pause();
    SendByte(kReadCode);
    // Byte addresses 6 and 7 both select word 3.
    SendByte(static_cast<std::uint8_t>(byteAddress / 2));
    std::uint16_t word = 0;
    for (int i = 0; i < 16; ++i)
        word = static_cast<std::uint16_t>(word << 1 | (ReceiveBit() ? 1 : 0));
    // Deselecting ends the exchange, so the next word starts with a new read code.
    SetLine(kChipSelect, false);
    Pause();
    return word;
}

void CGpioEeprom::ReadBytes(std::size_t start, std::size_t count, std::uint8_t* destination)
{
    if (count == 0 || start + count > kBytes)
        return;
    const std::size_t end = start + count;
    for (std::size_t i = start; i < end;) {
        // The range check keeps i below 256, so the cast loses nothing. With start 3 and count 2,
        // the low byte of word 1 is stored first, then the high byte of word 2.
        const std::uint16_t word = ReadWord(static_cast<std::uint8_t>(i));
        if (i % 2 == 0) {
            destination[i - start] = static_cast<std::uint8_t>(word >> 8);
            // A range that ends on a high byte takes no byte beyond its end.
            if (i + 1 < end)
                destination[i + 1 - start] = static_cast<std::uint8_t>(word);
            i += 2;
        } else {
            destination[i - start] = static_cast<std::uint8_t>(word);
            i += 1;
        }
    }
}
