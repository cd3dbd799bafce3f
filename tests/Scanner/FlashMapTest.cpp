/*
 * Pins down the flash layout and the helpers built on it with tables of literal addresses. The
 * layout tests check the blocks themselves, then the lookups from an address or a range back to
 * block indices. The remaining tests cover who deletes a map held by CFlashMapPtr, and how a
 * transfer is cut into pieces whose offsets feed the progress text.
 */
#include "Scanner/FlashMapPtr.h"
#include "Scanner/FlashTransfer.h"
#include "Scanner/KorvoFlash.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

TEST(KorvoFlash, BlockTable)
{
    struct Case {
        int index;
        std::uint32_t start, size;
    };
    const CKorvoFlash map;
    // Rows are index, start and size. They cover both ends of each run of equal-sized blocks,
    // where a wrong boundary would show: block 18 starts at 0x100FA000 and its 0x2000 bytes lead
    // to block 19 at 0x100FC000.
    const std::vector<Case> cases = {
        {0, 0x0000C000, 0x4000},   {1, 0x10000000, 0x10000},  {7, 0x10060000, 0x10000},
        {15, 0x100E0000, 0x10000}, {16, 0x100F0000, 0x8000},  {17, 0x100F8000, 0x2000},
        {18, 0x100FA000, 0x2000},  {19, 0x100FC000, 0x4000},  {20, 0x10100000, 0x10000},
        {21, 0x40000000, 0x1000},  {28, 0x40007000, 0x1000},  {29, 0x40008000, 0x8000},
        {30, 0x40010000, 0x10000}, {32, 0x40030000, 0x10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.GetBlockAddress(c.index), c.start) << c.index;
        EXPECT_EQ(map.GetBlockSize(c.index), c.size) << c.index;
    }
}

// Every block starts where the previous one ends, within each of the three regions.
TEST(KorvoFlash, RegionsAreContiguous)
{
    const CKorvoFlash map;
    ASSERT_EQ(map.GetBlockCount(), 33);
    // Starts at 2 because block 0 stands alone: it ends at 0x00010000, far below block 1 at
    // 0x10000000.
    for (int i = 2; i <= 32; ++i) {
        if (i == 21)
            continue; // the second region starts afresh
        EXPECT_EQ(map.GetBlockAddress(i), map.GetBlockAddress(i - 1) + map.GetBlockSize(i - 1)) << i;
    }
    EXPECT_EQ(map.GetBlockAddress(19) + map.GetBlockSize(19), 0x10100000u); // 1 MiB region
    EXPECT_EQ(map.GetBlockAddress(32) + map.GetBlockSize(32), 0x40040000u); // 256 KiB region
}

TEST(KorvoFlash, IndicesOutsideTheMapHaveSizeZeroAndNoAddress)
{
    const CKorvoFlash map;
    // 33 is the first index past the last block, and -1 is what FindBlock answers for an address
    // in no block.
    for (int index : {33, -1, 34, 1000}) {
        EXPECT_EQ(map.GetBlockSize(index), 0u) << index;
        EXPECT_THROW(map.GetBlockAddress(index), std::out_of_range) << index;
    }
}

TEST(KorvoFlash, GuardBlock)
{
    const CKorvoFlash map;
    EXPECT_EQ(map.GetGuardBlockAddress(), 0x10060000u);
    EXPECT_EQ(map.GetGuardBlockSize(), 0x10000u);
    struct Case {
        std::uint32_t address;
        int inGuard;
    };
    // The upper bound counts as inside: 0x10060000 + 0x10000 = 0x10070000 gives 1, and the next
    // address gives 0. FindBlock differs here, as it puts 0x10070000 in block 8.
    for (const Case& c : {Case{0x1005FFFF, 0}, Case{0x10060000, 1}, Case{0x10068000, 1}, Case{0x1006FFFF, 1},
                          Case{0x10070000, 1}, Case{0x10070001, 0}, Case{0, 0}, Case{0xFFFFFFFF, 0}})
        EXPECT_EQ(map.IsInGuardBlock(c.address), c.inGuard) << std::hex << c.address;
}

TEST(FlashMap, FindBlock)
{
    const CKorvoFlash map;
    struct Case {
        std::uint32_t address;
        int block;
    };
    // Mostly addresses on either side of a block boundary. 0x100FB234 lies inside a block instead:
    // block 18 runs from 0x100FA000 to 0x100FBFFF.
    const std::vector<Case> cases = {
        {0x0000BFFF, -1}, {0x0000C000, 0},  {0x0000FFFF, 0},  {0x00010000, -1}, {0x0FFFFFFF, -1},
        {0x10000000, 1},  {0x1006FFFF, 7},  {0x10070000, 8},  {0x100F7FFF, 16}, {0x100FB234, 18},
        {0x1010FFFF, 20}, {0x10110000, -1}, {0x40000FFF, 21}, {0x40001000, 22}, {0x4003FFFF, 32},
        {0x40040000, -1}, {0xFFFFFFFF, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.FindBlock(c.address), c.block) << std::hex << c.address;
}

TEST(FlashMap, BlocksTouching)
{
    const CKorvoFlash map;
    struct Case {
        const char* name;
        std::uint32_t address;
        std::size_t length;
        std::vector<int> blocks;
    };
    // The end of a range is exclusive, so 0x10050000 plus 0x10000 stops short of block 7. The
    // small-block case runs to 0x100FD000, taking the tail of block 16, all of 17 and 18, and the
    // head of 19. The last case has an end beyond 32 bits and must still match no block.
    const std::vector<Case> cases = {
        {"nothing", 0x10080000, 0, {}},
        {"one byte", 0x10080000, 1, {9}},
        {"exactly one block", 0x10060000, 0x10000, {7}},
        {"last byte of one, first of the next", 0x1006FFFF, 2, {7, 8}},
        {"ends just before a block", 0x10050000, 0x10000, {6}},
        {"across the small blocks", 0x100F7000, 0x6000, {16, 17, 18, 19}},
        {"outside every block", 0x20000000, 0x1000, {}},
        {"starts in a gap", 0x0000B000, 0x2000, {0}},
        {"the whole 256 KiB region", 0x40000000, 0x40000,
         {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
        {"near the top of the address space", 0xFFFFFF00, 0x1000, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.BlocksTouching(c.address, c.length), c.blocks) << c.name;
}

// A map that counts its deletions.
class CountedMap : public CKorvoFlash {
public:
    // The counter belongs to the test and must outlive each map that refers to it.
    explicit CountedMap(int& deleted) : m_deleted(deleted) {}
    ~CountedMap() override { ++m_deleted; }

private:
    int& m_deleted;
};

TEST(FlashMapPtr, OwnershipRules)
{
    int deleted = 0;
    {
        CFlashMapPtr holder;
        EXPECT_EQ(holder.Get(), nullptr);
        // An empty holder already reports that it owns.
        EXPECT_TRUE(holder.Owns());
        auto first = std::make_unique<CountedMap>(deleted);
        CFlashMap* firstMap = first.get();
        holder.Set(std::move(first));
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(holder.Get(), firstMap);
        holder.Set(std::make_unique<CountedMap>(deleted)); // replaces and deletes the owned map
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 2); // the holder's end deletes the owned map

    // Declared outside the inner block so that it outlives the holder. Its own deletion comes at
    // the end of the test, after the last count has been checked.
    CountedMap borrowed(deleted);
    {
        CFlashMapPtr holder;
        holder.Set(std::make_unique<CountedMap>(deleted));
        holder.SetBorrowed(&borrowed); // the owned map goes, the borrowed one is held
        EXPECT_EQ(deleted, 3);
        EXPECT_FALSE(holder.Owns());
        EXPECT_EQ(holder.Get(), &borrowed);
        holder.Set(std::make_unique<CountedMap>(deleted)); // the borrowed map survives
        EXPECT_EQ(deleted, 3);
    }
    // Only the map set last was added to the count: the holder owned it again and deleted it on
    // leaving the block.
    EXPECT_EQ(deleted, 4);
}

TEST(FlashTransfer, PiecesOfAtMost1024Bytes)
{
    struct Case {
        std::uint32_t address;
        std::size_t length;
        std::vector<FlashPiece> pieces;
    };
    // Each piece is its flash address, its offset in the transfer and its length. For 2500 bytes
    // the lengths are 1024 + 1024 + 452, and the last piece starts at offset 2048, hence address
    // 0x10080000 + 0x800.
    const std::vector<Case> cases = {
        {0x10080000, 0, {}},
        {0x10080000, 1, {{0x10080000, 0, 1}}},
        {0x10080000, 1024, {{0x10080000, 0, 1024}}},
        {0x10080000, 1025, {{0x10080000, 0, 1024}, {0x10080400, 1024, 1}}},
        {0x10080000, 2500, {{0x10080000, 0, 1024}, {0x10080400, 1024, 1024}, {0x10080800, 2048, 452}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitFlashTransfer(c.address, c.length), c.pieces) << c.length;
}

TEST(FlashTransfer, ProgressTexts)
{
    const std::vector<FlashPiece> pieces = SplitFlashTransfer(0x10080000, 2500);
    ASSERT_EQ(pieces.size(), 3u);
    // The count is the piece's offset, meaning the bytes done before it, so even the last piece
    // shows 2048 and not 2500. The texts are compared character by character.
    EXPECT_EQ(FlashProgressText(FlashDirection::Write, pieces[0], 2500),
              "Write Flash :addres 0x10080000 , write 0/2500[byte]");
    EXPECT_EQ(FlashProgressText(FlashDirection::Write, pieces[2], 2500),
              "Write Flash :addres 0x10080800 , write 2048/2500[byte]");
    EXPECT_EQ(FlashProgressText(FlashDirection::Read, pieces[1], 2500),
              "Read Flash :addres 0x10080400 , read 1024/2500[byte]");
}

} // namespace
