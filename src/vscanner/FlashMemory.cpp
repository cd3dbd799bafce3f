/*
 * Models the flash as a table of erase blocks over one packed array of cells, with the address
 * gaps between blocks left out. Erase, Write and Read act as the device does, with the AND rule,
 * boot protection and injected faults; Peek and Program reach the cells without these. Ranges are
 * checked with Covers before FindBlock or Offset is used on them, because those two cannot report
 * a bad address in a usable way.
 */
#include "vscanner/FlashMemory.h"

#include "vscanner/SenseData.h"

#include <algorithm>

namespace vscanner {

namespace {

// The order of the blocks fixes where each one lies in the cell array, and so the layout of an
// image given to LoadImage. Reordering them would misplace the data of existing images even though
// the total size still matched.
std::vector<CFlashMemory::Block> MakeBlocks()
{
    std::vector<CFlashMemory::Block> b;
    b.push_back({0x0000C000, 0x4000});
    for (std::uint32_t k = 0; k < 15; ++k) {
        b.push_back({0x10000000 + k * 0x10000, 0x10000});
    }
    b.push_back({0x100F0000, 0x8000});
    b.push_back({0x100F8000, 0x2000});
    b.push_back({0x100FA000, 0x2000});
    b.push_back({0x100FC000, 0x4000});
    b.push_back({0x10100000, 0x10000});
    for (std::uint32_t k = 0; k < 8; ++k) {
        b.push_back({0x40000000 + k * 0x1000, 0x1000});
    }
    b.push_back({0x40008000, 0x8000});
    b.push_back({0x40010000, 0x10000});
    b.push_back({0x40020000, 0x10000});
    b.push_back({0x40030000, 0x10000});
    return b;
}

std::size_t TotalSize()
{
    std::size_t n = 0;
    for (const auto& b : CFlashMemory::Blocks()) {
        n += b.size;
    }
    return n;
}

} // namespace

// The blocks add up to 154000h bytes, and all start erased at FFh.
CFlashMemory::CFlashMemory(bool andRule) : m_andRule(andRule), m_cells(TotalSize(), 0xFF) {}

const std::vector<CFlashMemory::Block>& CFlashMemory::Blocks()
{
    static const std::vector<Block> blocks = MakeBlocks();
    return blocks;
}

const CFlashMemory::Block* CFlashMemory::FindBlock(std::uint32_t address)
{
    for (const auto& b : Blocks()) {
        // The first test must come first: below the block's start the unsigned subtraction would
        // wrap.
        if (address >= b.start && address - b.start < b.size) {
            return &b;
        }
    }
    return nullptr;
}

// Steps from block end to block end, so a range may cross blocks of different sizes but not a gap.
// 20h bytes from 1010FFF0h fail, because no block begins at 10110000h. A length of 0 is accepted
// at any address. The sums are 64-bit so that the end cannot wrap.
bool CFlashMemory::Covers(std::uint32_t address, std::size_t length)
{
    std::uint64_t a = address;
    const std::uint64_t end = a + length;
    while (a < end) {
        const Block* b = FindBlock(static_cast<std::uint32_t>(a));
        if (b == nullptr) {
            return false;
        }
        a = std::uint64_t{b->start} + b->size;
    }
    return true;
}

// Adds up the sizes of the blocks before the address: 10000010h comes after the 4000h bytes of the
// first block and gives 4010h. An address outside the blocks gives the array size, which must not
// be used as an index.
std::size_t CFlashMemory::Offset(std::uint32_t address) const
{
    std::size_t off = 0;
    for (const auto& b : Blocks()) {
        if (address >= b.start && address - b.start < b.size) {
            return off + (address - b.start);
        }
        off += b.size;
    }
    return m_cells.size();
}

void CFlashMemory::Toggle(std::set<std::uint32_t>& s, std::uint32_t block, bool on)
{
    if (on) {
        s.insert(block);
    } else {
        s.erase(block);
    }
}

bool CFlashMemory::Hits(const std::set<std::uint32_t>& s, std::uint32_t block)
{
    // An entry for kAnyBlock makes the fault apply to every block.
    return s.count(block) != 0 || s.count(kAnyBlock) != 0;
}

void CFlashMemory::ClearFaults()
{
    m_eraseFails.clear();
    m_writeFails.clear();
    m_writeCorrupts.clear();
    m_readDiffers.clear();
}

void CFlashMemory::Erase(std::uint32_t blockStart)
{
    const Block* b = FindBlock(blockStart);
    // Only the exact start of a block is accepted; an address inside it is refused rather than
    // rounded down.
    if (b == nullptr || b->start != blockStart || (blockStart == kBootBlock && m_bootProtected)) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    if (Hits(m_eraseFails, blockStart)) {
        throw CSenseError(sense::kFlashEraseFailed);
    }
    std::fill_n(m_cells.begin() + static_cast<std::ptrdiff_t>(Offset(blockStart)), b->size, std::uint8_t{0xFF});
}

void CFlashMemory::Write(std::uint32_t address, std::span<const std::uint8_t> data)
{
    // The test for empty data guards the dereference: Covers accepts an empty range anywhere, even
    // where FindBlock returns null.
    if (!Covers(address, data.size()) || (!data.empty() && FindBlock(address)->start == kBootBlock && m_bootProtected)) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto a = static_cast<std::uint32_t>(address + i);
        const std::uint32_t block = FindBlock(a)->start;
        if (Hits(m_writeFails, block)) {
            // Bytes before this point stay written, so a write that runs into a failing block
            // leaves its earlier part in the flash.
            throw CSenseError(sense::kFlashWriteFailed);
        }
        std::uint8_t v = data[i];
        if (Hits(m_writeCorrupts, block) && (a & 0xFF) == 0x10) {
            v ^= 0x5A;  // one cell in every 256 takes a wrong value
        }
        std::uint8_t& cell = m_cells[Offset(a)];
        // With the AND rule bits only go from 1 to 0: writing 3Ch over F0h leaves 30h, while over
        // an erased FFh it gives 3Ch.
        cell = m_andRule ? static_cast<std::uint8_t>(cell & v) : v;
    }
}

std::vector<std::uint8_t> CFlashMemory::Peek(std::uint32_t address, std::size_t length) const
{
    if (!Covers(address, length)) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    std::vector<std::uint8_t> out(length);
    std::size_t done = 0;
    while (done < length) {  // copy block by block: memory-window reads can be megabytes
        const auto a = static_cast<std::uint32_t>(address + done);
        const Block* b = FindBlock(a);
        // A run ends at the block border: 20h bytes from 100F7FF0h are copied as 10h from that
        // block and 10h from the next.
        const std::size_t run = std::min<std::size_t>(length - done, b->size - (a - b->start));
        std::copy_n(m_cells.begin() + static_cast<std::ptrdiff_t>(Offset(a)), run,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
        done += run;
    }
    return out;
}

std::vector<std::uint8_t> CFlashMemory::Read(std::uint32_t address, std::size_t length) const
{
    std::vector<std::uint8_t> out = Peek(address, length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = static_cast<std::uint32_t>(address + i);
        // The fault alters only the returned copy; the cells keep their value, so Peek still shows
        // the real contents.
        if (Hits(m_readDiffers, FindBlock(a)->start) && (a & 0x3FF) == 0x20) {
            out[i] = static_cast<std::uint8_t>(~out[i]);  // one cell per KiB reads back inverted
        }
    }
    return out;
}

// Replaces the cells outright, with no erase needed beforehand.
void CFlashMemory::Program(std::uint32_t address, std::span<const std::uint8_t> data)
{
    if (!Covers(address, data.size())) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const auto a = static_cast<std::uint32_t>(address + done);
        const Block* b = FindBlock(a);
        const std::size_t run = std::min<std::size_t>(data.size() - done, b->size - (a - b->start));
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), run,
                    m_cells.begin() + static_cast<std::ptrdiff_t>(Offset(a)));
        done += run;
    }
}

// Takes any address within a block, unlike Erase, and reports an address outside the flash as
// blank.
bool CFlashMemory::IsBlank(std::uint32_t blockStart) const
{
    const Block* b = FindBlock(blockStart);
    if (b == nullptr) {
        return true;
    }
    const auto first = m_cells.begin() + static_cast<std::ptrdiff_t>(Offset(b->start));
    return std::all_of(first, first + b->size, [](std::uint8_t c) { return c == 0xFF; });
}

bool CFlashMemory::LoadImage(const std::vector<std::uint8_t>& image)
{
    // Size is the only check made on an image; on a mismatch the present cells are kept.
    if (image.size() != m_cells.size()) {
        return false;
    }
    m_cells = image;
    return true;
}

} // namespace vscanner
