/*
 * Answers the flash map's questions from one constant table whose rows are the blocks in index
 * order. An index outside the table and the closing row both read as size 0, which ends the base
 * class's walks. The guard block is a row of the same table, picked by its position.
 */
#include "Scanner/KorvoFlash.h"

#include <iterator>
#include <stdexcept>
#include <string>

namespace {

struct Block {
    std::uint32_t start, size;
};

// Index 33 has size 0 and ends the map.
constexpr Block kBlocks[] = {
    {0x0000C000, 0x4000},
    {0x10000000, 0x10000}, {0x10010000, 0x10000}, {0x10020000, 0x10000}, {0x10030000, 0x10000},
    {0x10040000, 0x10000}, {0x10050000, 0x10000}, {0x10060000, 0x10000}, {0x10070000, 0x10000},
    {0x10080000, 0x10000}, {0x10090000, 0x10000}, {0x100A0000, 0x10000}, {0x100B0000, 0x10000},
    {0x100C0000, 0x10000}, {0x100D0000, 0x10000}, {0x100E0000, 0x10000},
    {0x100F0000, 0x8000},
    {0x100F8000, 0x2000},
    {0x100FA000, 0x2000},
    {0x100FC000, 0x4000},
    {0x10100000, 0x10000},
    {0x40000000, 0x1000}, {0x40001000, 0x1000}, {0x40002000, 0x1000}, {0x40003000, 0x1000},
    {0x40004000, 0x1000}, {0x40005000, 0x1000}, {0x40006000, 0x1000}, {0x40007000, 0x1000},
    {0x40008000, 0x8000},
    {0x40010000, 0x10000},
    {0x40020000, 0x10000},
    {0x40030000, 0x10000},
    {0x40040000, 0},
};
// 33 blocks and the end row. A row inserted before index 7 would also shift which block is the
// guard block.
static_assert(std::size(kBlocks) == 34);

bool InTable(int index)
{
    return index >= 0 && index < static_cast<int>(std::size(kBlocks));
}

} // namespace

std::uint32_t CKorvoFlash::GetBlockSize(int index) const
{
    return InTable(index) ? kBlocks[index].size : 0;
}

std::uint32_t CKorvoFlash::GetBlockAddress(int index) const
{
    // Covers the end row too: index 33 is in the table but throws.
    if (GetBlockSize(index) == 0)
        throw std::out_of_range("flash block " + std::to_string(index) + " does not exist");
    return kBlocks[index].start;
}

std::uint32_t CKorvoFlash::GetGuardBlockAddress() const
{
    return kBlocks[kGuardBlock].start;
}

std::uint32_t CKorvoFlash::GetGuardBlockSize() const
{
    return kBlocks[kGuardBlock].size;
}

int CKorvoFlash::IsInGuardBlock(std::uint32_t address) const
{
    const std::uint64_t start = GetGuardBlockAddress();
    // The guard block is 0x10000 bytes at 0x10060000, so 0x10070000, the first byte of block 8,
    // still gives 1 and 0x10070001 gives 0.
    return address >= start && address <= start + GetGuardBlockSize() ? 1 : 0;
}
