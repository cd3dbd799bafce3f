/*
 * Serves byte-range reads and writes over a sparse 32-bit address space by cutting each request at
 * region borders and sending the pieces to RAM arrays, the flash or the I/O bytes. An address
 * without a region ends the request with a sense error. Flash can be read here but not written.
 * The serial EEPROM shows up twice: as a copy in work RAM, loaded at power-on, and as live pins in
 * the GPIO word, driven at the end of a Write and sampled during a Read.
 */
#include "vscanner/MemoryMap.h"

#include "vscanner/SenseData.h"

#include <algorithm>

namespace vscanner {

namespace {
constexpr std::uint32_t kIoBase = 0xFFF0B000;
constexpr std::uint32_t kGpioOffset = CMemoryMap::kGpioWord - kIoBase;
constexpr std::uint8_t kChipSelect = 0x80, kClock = 0x40, kDataToEeprom = 0x20, kDataFromEeprom = 0x10;
} // namespace

// The regions do not overlap, so the first match in Find is the only one. The RAM sizes here must
// equal the array sizes set in PowerOn, since offsets are not checked again.
CMemoryMap::CMemoryMap(CFlashMemory& flash, CSerialEeprom& eeprom)
    : m_flash(flash), m_eeprom(eeprom),
      m_regions{{0x00000000, 0xC000, Kind::Ram},
                {0x0000C000, 0x4000, Kind::FlashWindow},
                {0x10000000, 0x200000, Kind::FlashWindow},
                {0x30000000, 0x40000, Kind::WorkRam},
                {0x40000000, 0x40000, Kind::FlashWindow},
                {kIoBase, 0x100, Kind::Io}}
{
    PowerOn();
}

void CMemoryMap::PowerOn()
{
    m_ram.assign(0xC000, 0);
    m_workRam.assign(0x40000, 0);
    m_io.assign(0x100, 0);
    // The shadow is loaded last because clearing the work RAM would wipe it.
    LoadEepromShadow();
}

void CMemoryMap::LoadEepromShadow()
{
    const std::size_t base = kEepromShadow - 0x30000000;
    for (int w = 0; w < CSerialEeprom::kWords; ++w) {
        const std::uint16_t v = m_eeprom.Word(w);
        // Words are stored high byte first: 1234h in word 1 puts 12h at kEepromShadow + 2 and 34h
        // at + 3.
        m_workRam[base + 2 * static_cast<std::size_t>(w)] = static_cast<std::uint8_t>(v >> 8);
        m_workRam[base + 2 * static_cast<std::size_t>(w) + 1] = static_cast<std::uint8_t>(v);
    }
}

const CMemoryMap::Region* CMemoryMap::Find(std::uint32_t address) const
{
    for (const auto& r : m_regions) {
        // Comparing the distance from the start with the size avoids a start + size that could
        // overflow near the top of the address space.
        if (address >= r.start && address - r.start < r.size) {
            return &r;
        }
    }
    return nullptr;
}

std::uint32_t CMemoryMap::GpioValue() const
{
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        v = (v << 8) | m_io[kGpioOffset + i];
    }
    return v;
}

std::uint8_t CMemoryMap::ReadByte(const Region& r, std::uint32_t address)
{
    const std::uint32_t off = address - r.start;
    switch (r.kind) {
    case Kind::Ram:
        return m_ram[off];
    case Kind::WorkRam:
        return m_workRam[off];
    case Kind::FlashWindow:
        return CFlashMemory::FindBlock(address) != nullptr ? m_flash.Peek(address, 1)[0] : std::uint8_t{0xFF};
    case Kind::Io:
        // The data-out bit is taken from the EEPROM at the moment of reading, not from the stored
        // byte: with D0h stored and the line low the result is C0h.
        if (address == kGpioWord + 3) {
            const std::uint8_t b = m_io[off];
            return static_cast<std::uint8_t>((b & ~kDataFromEeprom) | (m_eeprom.DataOut() ? kDataFromEeprom : 0));
        }
        return m_io[off];
    }
    return 0;
}

void CMemoryMap::WriteByte(const Region& r, std::uint32_t address, std::uint8_t value)
{
    const std::uint32_t off = address - r.start;
    switch (r.kind) {
    case Kind::Ram:
        m_ram[off] = value;
        return;
    case Kind::WorkRam:
        m_workRam[off] = value;
        return;
    case Kind::FlashWindow:
        throw CSenseError(sense::kInvalidParameterField);
    case Kind::Io:
        m_io[off] = value;
        return;
    }
}

std::vector<std::uint8_t> CMemoryMap::Read(std::uint32_t address, std::size_t length)
{
    std::vector<std::uint8_t> out;
    out.reserve(length);
    // Counting in 64 bits keeps the end from wrapping past FFFFFFFFh to address 0, where RAM would
    // answer.
    std::uint64_t a = address;
    const std::uint64_t end = a + length;
    while (a < end) {
        const Region* r = a <= 0xFFFFFFFFu ? Find(static_cast<std::uint32_t>(a)) : nullptr;
        if (r == nullptr) {
            throw CSenseError(sense::kInvalidCdbField);
        }
        const std::uint64_t runEnd = std::min<std::uint64_t>(end, std::uint64_t{r->start} + r->size);
        if (r->kind == Kind::FlashWindow) {
            // Copy flash runs in one go: buffer-read tests ask for megabytes.
            while (a < runEnd) {
                const auto addr = static_cast<std::uint32_t>(a);
                const CFlashMemory::Block* b = CFlashMemory::FindBlock(addr);
                if (b == nullptr) {  // no flash cells here: reads FFh up to the next block
                    // Looks through the whole list for the nearest start above a, so the order of
                    // the blocks does not matter; with none left, the fill runs to the end of the
                    // run.
                    std::uint64_t next = runEnd;
                    for (const auto& blk : CFlashMemory::Blocks()) {
                        if (blk.start > a) {
                            next = std::min<std::uint64_t>(next, blk.start);
                        }
                    }
                    out.insert(out.end(), static_cast<std::size_t>(next - a), std::uint8_t{0xFF});
                    a = next;
                    continue;
                }
                const std::uint64_t n = std::min<std::uint64_t>(runEnd, std::uint64_t{b->start} + b->size) - a;
                const auto bytes = m_flash.Peek(addr, static_cast<std::size_t>(n));
                out.insert(out.end(), bytes.begin(), bytes.end());
                a += n;
            }
            continue;
        }
        for (; a < runEnd; ++a) {
            out.push_back(ReadByte(*r, static_cast<std::uint32_t>(a)));
        }
    }
    return out;
}

void CMemoryMap::Write(std::uint32_t address, std::span<const std::uint8_t> data)
{
    // Check the whole range first so a rejected write changes nothing.
    for (std::uint64_t a = address; a < std::uint64_t{address} + data.size();) {
        const Region* r = a <= 0xFFFFFFFFu ? Find(static_cast<std::uint32_t>(a)) : nullptr;
        if (r == nullptr) {
            throw CSenseError(sense::kInvalidCdbField);
        }
        if (r->kind == Kind::FlashWindow) {
            throw CSenseError(sense::kInvalidParameterField);
        }
        // Jumping to the region's end tests each region once; an empty write passes and changes
        // nothing.
        a = std::uint64_t{r->start} + r->size;
    }
    bool gpioTouched = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto a = static_cast<std::uint32_t>(address + i);
        // Find cannot return null here, as the check above has covered the range.
        WriteByte(*Find(a), a, data[i]);
        gpioTouched = gpioTouched || (a >= kGpioWord && a < kGpioWord + 4);
    }
    // The EEPROM lines change once per Write, after all bytes are stored, so a four-byte GPIO
    // write is one step and a clock pulse takes separate writes for high and low.
    if (gpioTouched) {
        const std::uint32_t v = GpioValue();
        m_eeprom.Drive((v & kChipSelect) != 0, (v & kClock) != 0, (v & kDataToEeprom) != 0);
    }
}

} // namespace vscanner
