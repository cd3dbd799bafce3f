#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

class CScanner;

// The scanner's three-wire serial EEPROM (128 words of 16 bits), read bit by bit through the
// scanner's GPIO register. Every line change is a read-modify-write of the whole register
// followed by a 10 ms pause on the project clock, so a full read takes well over a minute.
class CGpioEeprom {
public:
    static constexpr std::uint32_t kGpioRegister = 0xFFF0B004;
    // The register's lines: chip select, clock and data to the EEPROM, data from it.
    static constexpr std::uint32_t kChipSelect = 0x80;
    static constexpr std::uint32_t kClock = 0x40;
    static constexpr std::uint32_t kDataToEeprom = 0x20;
    static constexpr std::uint32_t kDataFromEeprom = 0x10;
    static constexpr std::size_t kBytes = 256;
    static constexpr std::chrono::milliseconds kStep{10};
    // Start bit and read code, sent in front of the word address.
    static constexpr std::uint8_t kReadCode = 0x06;

    explicit CGpioEeprom(CScanner& scanner) : m_scanner(scanner) {}

    // The 16-bit word that holds the byte address (the word address is byteAddress / 2).
    std::uint16_t ReadWord(std::uint8_t byteAddress);
    // Bytes start .. start + count - 1 into destination[0 ..], high byte of a word first. Nothing
    // when count is 0 or the range leaves the EEPROM. A command error is thrown on; the bytes
    // stored before it stay.
    void ReadBytes(std::size_t start, std::size_t count, std::uint8_t* destination);

private:
    void SetLine(std::uint32_t mask, bool on);
    void Pause();
    void SendByte(std::uint8_t value);
    bool ReceiveBit();

    CScanner& m_scanner;
};
