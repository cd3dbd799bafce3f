/*
 * Turns a Field description into byte access: Get and Set move big-endian numbers without a bounds
 * check, while Chars and CharsToZero clip text to what the buffer holds.
 */
#include "cdb/FieldLayout.h"

#include <algorithm>

namespace layout {

std::uint32_t Get(const CMsgBuffer& block, const Field& f)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < f.width && i < 4; ++i)
        v = (v << 8) | block.GetByte(f.offset + i);
    return v;
}

void Set(CMsgBuffer& block, const Field& f, std::uint32_t value)
{
    const std::size_t n = std::min<std::size_t>(f.width, 4);
    // Works from the last byte back: 12345h in a 2-byte field is stored as 23h 45h.
    for (std::size_t i = 0; i < n; ++i)
        block.SetByte(f.offset + n - 1 - i, (value >> (8 * i)) & 0xFF);
}

std::string Chars(const CByteArray& block, const Field& f)
{
    const std::size_t to = std::min(f.End(), block.GetSize());
    // A buffer that ends before the field gives empty text instead of a reversed range.
    if (f.offset >= to)
        return {};
    return std::string(block.GetData() + f.offset, block.GetData() + to);
}

std::string CharsToZero(const CByteArray& block, const Field& f)
{
    std::string s = Chars(block, f);
    return s.substr(0, s.find('\0'));
}

} // namespace layout
