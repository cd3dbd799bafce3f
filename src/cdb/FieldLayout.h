#pragma once

#include "cdb/MsgBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One field of a data block or page: its name, where it starts and how many bytes it takes.
// Numbers are big-endian, 1 to 4 bytes wide; text fields are as wide as the block gives them.
namespace layout {

struct Field {
    std::string_view name;
    std::size_t offset;
    std::size_t width; // bytes
    constexpr std::size_t End() const { return offset + width; }
};

// True when every field lies inside a block of `size` bytes, the fields in ascending order
// and none overlapping the next: a table that says otherwise fails to compile.
template <std::size_t N>
constexpr bool Fits(const Field (&fields)[N], std::size_t size)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].width == 0 || fields[i].End() > size)
            return false;
        if (i + 1 < N && fields[i].End() > fields[i + 1].offset)
            return false;
    }
    return true;
}

// True when the buffer holds the whole field.
inline bool Holds(const CByteArray& block, const Field& f) { return block.GetSize() >= f.End(); }

// A number field of 1 to 4 bytes. The buffer must hold the field.
std::uint32_t Get(const CMsgBuffer& block, const Field& f);
// Stores the low bytes of value that fit the field.
void Set(CMsgBuffer& block, const Field& f, std::uint32_t value);

// The characters of a text field that the buffer holds (bytes beyond its end are absent).
std::string Chars(const CByteArray& block, const Field& f);
// The same, ended at the first zero byte.
std::string CharsToZero(const CByteArray& block, const Field& f);

} // namespace layout
