/*
 * Sorts image records into flash blocks by going through the whole remaining record list for each
 * map block. The caller's list shrinks on the way, so a second call may find fewer records.
 */
#include "firmware/image/FlashBlocks.h"

#include "Scanner/FlashMap.h"
#include "cdb/AddressDataList.h"

std::vector<std::unique_ptr<CAddressData>> BuildFlashBlocks(
    CAddressDataList& records, const CFlashMap& map, const std::function<void(int, std::uint32_t)>& onBlock)
{
    std::vector<std::unique_ptr<CAddressData>> blocks;
    // A block size of 0 ends the map.
    for (int i = 0; map.GetBlockSize(i) != 0; ++i) {
        const std::uint32_t address = map.GetBlockAddress(i);
        if (onBlock)
            onBlock(i, address);
        auto block = std::make_unique<CAddressData>(address, nullptr, map.GetBlockSize(i));
        bool touched = false;
        // No early end: a later record may overwrite bytes an earlier one already gave.
        for (auto it = records.begin(); it != records.end();) {
            const CAddressData& record = **it;
            const std::size_t overlap = CAddressData::OverlapLength(*block, record);
            if (overlap == 0) {
                ++it;
                continue;
            }
            CAddressData::CopyOverlap(*block, record);
            touched = true;
            // A record reaching past the block stays for the other blocks: 16 bytes at 0FF8h
            // overlap a block of 0000h to 0FFFh by 8, so it is kept.
            it = overlap == record.GetLength() ? records.RemoveAt(it) : std::next(it);
        }
        if (touched)
            blocks.push_back(std::move(block));
    }
    return blocks;
}
