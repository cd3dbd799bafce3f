#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The block layout of a scanner's flash memory. A map is walked with block index 0, 1, 2, …;
// the first index whose size is 0 ends it. Flash is erased block by block, so every writer
// cuts its data along these blocks.
class CFlashMap {
public:
    virtual ~CFlashMap() = default;

    // Start address of the block; throws std::out_of_range for an index whose size is 0, so callers
    // check GetBlockSize first.
    virtual std::uint32_t GetBlockAddress(int index) const = 0;
    // Size in bytes; 0 for an index outside the map.
    virtual std::uint32_t GetBlockSize(int index) const = 0;
    // The block that holds the image the scanner boots from.
    virtual std::uint32_t GetGuardBlockAddress() const = 0;
    virtual std::uint32_t GetGuardBlockSize() const = 0;
    // 1 when guard start <= address <= guard start + guard size. The end is included, as the
    // firmware loader has always tested it.
    virtual int IsInGuardBlock(std::uint32_t address) const = 0;

    // Number of blocks: the first index whose size is 0.
    int GetBlockCount() const;
    // The block holding the address, or -1 when no block does.
    int FindBlock(std::uint32_t address) const;
    // The blocks, in map order, that share at least one byte with [address, address + length).
    std::vector<int> BlocksTouching(std::uint32_t address, std::size_t length) const;

protected:
    CFlashMap() = default;
    CFlashMap(const CFlashMap&) = default;
    CFlashMap& operator=(const CFlashMap&) = default;
};
