// Feeds arbitrary bytes to the image-file line reader as one line, decodes what it read and
// copies the result into a flash block, checking the invariants the firmware load relies on.
#include "cdb/AddressData.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CAddressData record;
    record.ParseLine(std::string_view(reinterpret_cast<const char*>(data), size));
    if (record.GetLength() != 0 || record.IsDecoded())
        __builtin_trap(); // parsing never produces bytes
    if (record.GetTextByteCount() > size / 2)
        __builtin_trap();

    try {
        record.Decode();
    } catch (const CRecordTextError&) {
        if (record.IsDecoded() || record.GetLength() != 0)
            __builtin_trap(); // a failed line must not look usable
        return 0;
    }
    if (record.IsDecoded() && record.GetLength() != record.GetTextByteCount())
        __builtin_trap();

    // A 64-byte block around the record's start: the copy must stay inside both ranges.
    CAddressData block(record.GetAddress() & ~std::uint32_t{0x3F}, nullptr, 64);
    const std::size_t overlap = CAddressData::OverlapLength(block, record);
    if (overlap > 64 || overlap > record.GetLength())
        __builtin_trap();
    CAddressData::CopyOverlap(block, record);
    return 0;
}
