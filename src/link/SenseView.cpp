/*
 * Decodes big-endian sense fields, with Get doing the bounds check that AscAscq relies on.
 */
#include "link/SenseView.h"

#include <bit>

std::optional<std::uint32_t> CSenseView::Get(const Field& field) const
{
    // Subtracting after the offset check keeps the unsigned arithmetic from wrapping.
    if (field.width == 0 || field.width > 4 || field.offset > m_bytes.size() ||
        m_bytes.size() - field.offset < field.width)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < field.width; ++i)
        value = value << 8 | m_bytes[field.offset + i];
    // With mask 0x20, byte 0x20 shifts down by 5 to 1.
    return (value & field.mask) >> std::countr_zero(field.mask);
}

std::optional<std::uint32_t> CSenseView::AscAscq() const
{
    const auto asc = Asc();
    const auto ascq = Ascq();
    if (!asc || !ascq)
        return std::nullopt;
    return *asc * 256 + *ascq;
}
