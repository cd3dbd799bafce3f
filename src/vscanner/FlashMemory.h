#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace vscanner {

// The scanner's flash memory, laid out in the blocks the tool's flash map knows. Erase sets
// a whole block to FFh; a write ANDs into the cells like real flash (so a write without
// erase shows), or stores plainly when the AND rule is off. The guard block holds the start
// of the main firmware: the firmware counts as valid while it is not blank.
class CFlashMemory {
public:
    static constexpr std::uint32_t kGuardBlock = 0x10060000;
    static constexpr std::uint32_t kBootBlock = 0x0000C000;
    static constexpr std::uint32_t kAnyBlock = 0xFFFFFFFF;
    // Where the main firmware keeps its version record: "KVER" and the 4-character revision.
    static constexpr std::uint32_t kVersionRecord = 0x10000200;

    struct Block {
        std::uint32_t start;
        std::uint32_t size;
    };

    explicit CFlashMemory(bool andRule);

    static const std::vector<Block>& Blocks();
    // The block holding the address, or nullptr.
    static const Block* FindBlock(std::uint32_t address);
    // True when [address, address + length) lies in flash blocks (contiguous ones may join).
    static bool Covers(std::uint32_t address, std::size_t length);

    // Throws CSenseError: 5/24h for an address that is not a block start (or the boot block
    // while it is protected), the injected fault's sense for a failing erase.
    void Erase(std::uint32_t blockStart);
    void Write(std::uint32_t address, std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> Read(std::uint32_t address, std::size_t length) const;
    // Reads without faults (the memory window and the inspection use this).
    std::vector<std::uint8_t> Peek(std::uint32_t address, std::size_t length) const;
    // Stores bytes as they are, bypassing erase rules (factory image).
    void Program(std::uint32_t address, std::span<const std::uint8_t> data);

    bool IsBlank(std::uint32_t blockStart) const;
    bool MainImageValid() const { return !IsBlank(kGuardBlock); }

    void SetEraseFails(std::uint32_t block, bool on) { Toggle(m_eraseFails, block, on); }
    void SetWriteFails(std::uint32_t block, bool on) { Toggle(m_writeFails, block, on); }
    void SetWriteCorrupts(std::uint32_t block, bool on) { Toggle(m_writeCorrupts, block, on); }
    void SetReadDiffers(std::uint32_t block, bool on) { Toggle(m_readDiffers, block, on); }
    // The boot block's write protection (a switch on the board): on by default.
    void SetBootBlockProtected(bool on) { m_bootProtected = on; }
    bool BootBlockProtected() const { return m_bootProtected; }
    void ClearFaults();

    // Whole flash image in block order (saved state).
    std::vector<std::uint8_t> Image() const { return m_cells; }
    bool LoadImage(const std::vector<std::uint8_t>& image);

private:
    static void Toggle(std::set<std::uint32_t>& s, std::uint32_t block, bool on);
    static bool Hits(const std::set<std::uint32_t>& s, std::uint32_t block);
    std::size_t Offset(std::uint32_t address) const;

    bool m_andRule;
    bool m_bootProtected = true;
    std::vector<std::uint8_t> m_cells;  // all blocks in map order
    std::set<std::uint32_t> m_eraseFails, m_writeFails, m_writeCorrupts, m_readDiffers;
};

} // namespace vscanner
