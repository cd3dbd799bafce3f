/*
 * Walks a map through its virtual size and address calls, always asking for the size first, and
 * stops at the first size of 0.
 */
#include "Scanner/FlashMap.h"

int CFlashMap::GetBlockCount() const
{
    int n = 0;
    while (GetBlockSize(n) != 0)
        ++n;
    return n;
}

int CFlashMap::FindBlock(std::uint32_t address) const
{
    for (int i = 0; GetBlockSize(i) != 0; ++i) {
        // 64 bits keep start + size from wrapping for a block that ends at 4 GiB.
        const std::uint64_t start = GetBlockAddress(i);
        if (address >= start && address < start + GetBlockSize(i))
            return i;
    }
    return -1;
}

std::vector<int> CFlashMap::BlocksTouching(std::uint32_t address, std::size_t length) const
{
    std::vector<int> out;
    if (length == 0)
        return out;
    const std::uint64_t first = address;
    const std::uint64_t end = first + length; // one past the last byte; 64 bits cannot wrap here
    for (int i = 0; GetBlockSize(i) != 0; ++i) {
        const std::uint64_t start = GetBlockAddress(i);
        const std::uint64_t stop = start + GetBlockSize(i);
        // Both ranges exclude their end: 2 bytes at 0x1000FFFF touch the blocks starting at
        // 0x10000000 and 0x10010000.
        if (start < end && first < stop)
            out.push_back(i);
    }
    return out;
}
