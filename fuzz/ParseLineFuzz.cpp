// Feeds arbitrary bytes to the image-file line reader as one line, decodes what it read and
// copies the result into a flash block, checking the invariants the firmware load relies on.
// Then reads the same bytes as a whole image file and cuts it along a small flash map: every
// byte of every block must be the last byte the file gives for that address, or FFh.
#include "Scanner/FlashMap.h"
#include "cdb/AddressData.h"
#include "firmware/image/FirmwareImage.h"
#include "firmware/image/FlashBlocks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Four 64-byte blocks, two of them adjacent, low in the S1 address space.
class FuzzMap : public CFlashMap {
public:
    std::uint32_t GetBlockAddress(int i) const override { return kStarts[i]; }
    std::uint32_t GetBlockSize(int i) const override { return i >= 0 && i < 4 ? 64 : 0; }
    std::uint32_t GetGuardBlockAddress() const override { return kStarts[1]; }
    std::uint32_t GetGuardBlockSize() const override { return 64; }
    int IsInGuardBlock(std::uint32_t a) const override { return a >= kStarts[1] && a <= kStarts[1] + 64; }

private:
    static constexpr std::uint32_t kStarts[4] = {0x0000, 0x0040, 0x1000, 0x10000000};
};

void CheckLine(std::string_view line)
{
    CAddressData record;
    record.ParseLine(line);
    if (record.GetLength() != 0 || record.IsDecoded())
        __builtin_trap(); // parsing never produces bytes
    if (record.GetTextByteCount() > line.size() / 2)
        __builtin_trap();

    try {
        record.Decode();
    } catch (const CRecordTextError&) {
        if (record.IsDecoded() || record.GetLength() != 0)
            __builtin_trap(); // a failed line must not look usable
        return;
    }
    if (record.IsDecoded() && record.GetLength() != record.GetTextByteCount())
        __builtin_trap();

    // A 64-byte block around the record's start: the copy must stay inside both ranges.
    CAddressData block(record.GetAddress() & ~std::uint32_t{0x3F}, nullptr, 64);
    const std::size_t overlap = CAddressData::OverlapLength(block, record);
    if (overlap > 64 || overlap > record.GetLength())
        __builtin_trap();
    CAddressData::CopyOverlap(block, record);
}

void CheckFile(std::string_view text)
{
    CFirmwareImage image;
    if (image.Parse(text)) {
        if (!image.Records().IsEmpty() || image.DataBytes() != 0)
            __builtin_trap(); // a refused file leaves nothing to load
        return;
    }
    std::vector<std::unique_ptr<CAddressData>> copies;
    std::size_t total = 0;
    for (const auto& r : image.Records()) {
        if (!r->IsDecoded() || r->GetLength() == 0)
            __builtin_trap();
        total += r->GetLength();
        copies.push_back(std::make_unique<CAddressData>(*r));
    }
    if (total != image.DataBytes())
        __builtin_trap();

    FuzzMap map;
    const auto blocks = BuildFlashBlocks(image.Records(), map);
    std::size_t next = 0;
    for (int i = 0; map.GetBlockSize(i) != 0; ++i) {
        const std::uint32_t start = map.GetBlockAddress(i);
        std::uint8_t expected[64];
        bool touched = false;
        for (std::uint32_t k = 0; k < 64; ++k) {
            expected[k] = 0xFF;
            for (const auto& r : copies) {
                const std::int64_t off = r->OffsetOf(start + k);
                if (off >= 0 && off < static_cast<std::int64_t>(r->GetLength())) {
                    expected[k] = r->GetData()[off];
                    touched = true;
                }
            }
        }
        if (!touched)
            continue;
        if (next >= blocks.size() || blocks[next]->GetAddress() != start || blocks[next]->GetLength() != 64)
            __builtin_trap(); // a touched block is missing or out of map order
        for (std::uint32_t k = 0; k < 64; ++k)
            if (blocks[next]->GetData()[k] != expected[k])
                __builtin_trap(); // a byte of the file was lost
        ++next;
    }
    if (next != blocks.size())
        __builtin_trap(); // a block nothing touched
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckLine(text);
    CheckFile(text);
    return 0;
}
