#pragma once

#include "vscanner/FlashMemory.h"
#include "vscanner/SerialEeprom.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vscanner {

// What READ MEMORY (3Bh) and WRITE MEMORY (3Ch) reach: internal RAM, the work RAM (which
// keeps a copy of the serial EEPROM at 30018DE8h), a read-only window onto the flash
// (10000000h..101FFFFFh reads 2 MiB; cells outside flash blocks read FFh), and the I/O
// registers with the GPIO word FFF0B004h that drives the serial EEPROM. Every byte of a
// request must be mapped: an unmapped address answers 5/24h, a write into the read-only
// flash window 5/26h.
class CMemoryMap {
public:
    static constexpr std::uint32_t kGpioWord = 0xFFF0B004;
    static constexpr std::uint32_t kEepromShadow = 0x30018DE8;

    CMemoryMap(CFlashMemory& flash, CSerialEeprom& eeprom);

    std::vector<std::uint8_t> Read(std::uint32_t address, std::size_t length);
    void Write(std::uint32_t address, std::span<const std::uint8_t> data);

    // Copies the EEPROM content into its RAM shadow, as the firmware does at start-up.
    void LoadEepromShadow();
    // RAM and registers lose their content (reset); flash and EEPROM keep theirs.
    void PowerOn();

private:
    enum class Kind { Ram, WorkRam, FlashWindow, Io };
    struct Region {
        std::uint32_t start;
        std::uint32_t size;
        Kind kind;
    };
    const Region* Find(std::uint32_t address) const;
    std::uint8_t ReadByte(const Region& r, std::uint32_t address);
    void WriteByte(const Region& r, std::uint32_t address, std::uint8_t value);
    std::uint32_t GpioValue() const;

    CFlashMemory& m_flash;
    CSerialEeprom& m_eeprom;
    std::vector<Region> m_regions;
    std::vector<std::uint8_t> m_ram, m_workRam, m_io;
};

} // namespace vscanner
