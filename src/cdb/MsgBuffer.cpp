/*
 * Implements the big-endian accessors and whole-buffer operations of the byte buffer. The Get and
 * Set pairs mirror each other, and the setters drop high bits that do not fit. Positions are not
 * checked, so the buffer must already cover the last byte touched. Assign is the one operation
 * here that changes the size.
 */
#include "cdb/MsgBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

std::uint16_t CMsgBuffer::GetWord(std::size_t pos) const
{
    return static_cast<std::uint16_t>(((*this)[pos] << 8) | (*this)[pos + 1]);
}

void CMsgBuffer::SetWord(std::size_t pos, std::uint32_t value)
{
    (*this)[pos] = static_cast<std::uint8_t>(value >> 8);
    (*this)[pos + 1] = static_cast<std::uint8_t>(value);
}

std::uint32_t CMsgBuffer::Get24(std::size_t pos) const
{
    return (std::uint32_t{(*this)[pos]} << 16) | (std::uint32_t{(*this)[pos + 1]} << 8) | (*this)[pos + 2];
}

void CMsgBuffer::Set24(std::size_t pos, std::uint32_t value)
{
    (*this)[pos] = static_cast<std::uint8_t>(value >> 16);
    (*this)[pos + 1] = static_cast<std::uint8_t>(value >> 8);
    (*this)[pos + 2] = static_cast<std::uint8_t>(value);
}

std::uint32_t CMsgBuffer::GetLong(std::size_t pos) const
{
    // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 80h or more
    // would shift into the sign bit.
    return (std::uint32_t{(*this)[pos]} << 24) | (std::uint32_t{(*this)[pos + 1]} << 16) |
           (std::uint32_t{(*this)[pos + 2]} << 8) | (*this)[pos + 3];
}

void CMsgBuffer::SetLong(std::size_t pos, std::uint32_t value)
{
    (*this)[pos] = static_cast<std::uint8_t>(value >> 24);
    (*this)[pos + 1] = static_cast<std::uint8_t>(value >> 16);
    (*this)[pos + 2] = static_cast<std::uint8_t>(value >> 8);
    (*this)[pos + 3] = static_cast<std::uint8_t>(value);
}

void CMsgBuffer::Assign(const std::uint8_t* bytes, std::size_t n)
{
    SetSize(n);
    // memcpy must not be given a null pointer even for zero bytes, so an empty source skips it.
    // The source must not overlap this buffer.
    if (n != 0)
        std::memcpy(GetData(), bytes, n);
}

void CMsgBuffer::Fill(std::uint8_t value)
{
    std::fill(Bytes().begin(), Bytes().end(), value);
}

unsigned CMsgBuffer::Sum() const
{
    unsigned sum = 0;
    for (std::uint8_t b : Bytes())
        sum += b;
    return sum;
}

// The caller sizes out to the row width first, as that size sets how the data is split.
void CMsgBuffer::ColumnAverage(CByteArray& out) const
{
    const std::size_t width = out.GetSize();
    if (width == 0)
        return;
    const std::size_t rows = GetSize() / width;
    if (rows == 0)
        return; // no complete row: nothing to average, leave out as it is
    std::vector<std::size_t> sums(width, 0);
    const std::uint8_t* p = GetData();
    for (std::size_t r = 0; r < rows; ++r, p += width)
        for (std::size_t j = 0; j < width; ++j)
            sums[j] += p[j];
    // Adding half the row count rounds to nearest. With width 2 and bytes 1, 2, 2, 5, 9 there are
    // two rows, the 9 is ignored, and sums 3 and 7 become 2 and 4.
    for (std::size_t j = 0; j < width; ++j)
        out[j] = static_cast<std::uint8_t>((sums[j] + rows / 2) / rows);
}

void CMsgBuffer::SwapWords()
{
    // With an odd size the last byte stays in place: 12h 34h 56h becomes 34h 12h 56h.
    const std::size_t words = GetSize() / 2;
    for (std::size_t i = 0; i < words; ++i)
        std::swap((*this)[2 * i], (*this)[2 * i + 1]);
}
