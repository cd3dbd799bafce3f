/*
 * Manages an image's pixel memory together with the record that describes it. The record, the
 * memory and the byte count must change as one: creation and growth compute the byte count in a
 * wide type, obtain the memory, and then write the new sizes. Copies get memory of their own,
 * while moves hand it over and leave the source with an empty image's record.
 */
#include "pipeline/core/Image.h"

#include <cstring>
#include <new>
#include <utility>

// The memory is taken unzeroed since the copy overwrites every byte. An image without pixels
// passes on its record alone.
CImage::CImage(const CImage& other) : m_info(other.m_info)
{
    if (other.m_size > 0) {
        if (!m_pixels.Allocate(other.m_size, false))
            throw std::bad_alloc();
        std::memcpy(m_pixels.Data(), other.m_pixels.Data(), other.m_size);
        m_size = other.m_size;
    }
}

// The copy is made in full before this image changes, so it keeps its contents if memory runs out.
CImage& CImage::operator=(const CImage& other)
{
    if (this != &other) {
        CImage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The source's record and size are plain values that a move would leave standing, so they are
// reset explicitly to match its lost memory.
CImage::CImage(CImage&& other) noexcept
    : m_info(std::exchange(other.m_info, tagZAMIMAGEINFO2{})),
      m_pixels(std::move(other.m_pixels)),
      m_size(std::exchange(other.m_size, 0))
{
}

CImage& CImage::operator=(CImage&& other) noexcept
{
    if (this != &other) {
        m_info = std::exchange(other.m_info, tagZAMIMAGEINFO2{});
        m_pixels = std::move(other.m_pixels);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

// Old attributes, resolution included, are dropped even when the call fails. Whether `width`
// samples fit in `bytesPerLine` is not checked here; Encode, for one, checks that itself.
bool CImage::Create(std::int32_t width, std::int32_t bytesPerLine, std::int32_t height, std::int32_t bitsPerSample,
                    std::int32_t samplesPerPixel, std::int32_t planeFlag, bool zeroed)
{
    m_info = tagZAMIMAGEINFO2{};
    m_size = 0;
    if (width < 0 || bytesPerLine < 0 || height < 0) {
        Destroy();
        return false;
    }
    // Multiplied as size_t because the 32-bit product could overflow: 20000 bytes by 200000 lines
    // is 4000000000, which the limit below then refuses.
    const std::size_t bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
    // The record counts the memory in 32 bits.
    if (bytes > static_cast<std::size_t>(INT32_MAX) || !m_pixels.Allocate(bytes, zeroed)) {
        Destroy();
        return false;
    }
    m_size = bytes;
    m_info.width = width;
    m_info.height = height;
    m_info.bytesPerLine = bytesPerLine;
    m_info.imageSize = static_cast<std::int32_t>(bytes);
    m_info.bitsPerSample = bitsPerSample;
    m_info.samplesPerPixel = samplesPerPixel;
    m_info.planeFlag = planeFlag;
    return true;
}

// Line length comes from the last Create, so that must come first: on an empty image it is 0 and a
// new height brings no memory.
bool CImage::SetHeight(std::int32_t height)
{
    if (height < 0)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(m_info.bytesPerLine) * static_cast<std::size_t>(height);
    // Memory is obtained before any field changes, which is what leaves the image intact on
    // failure.
    if (bytes > static_cast<std::size_t>(INT32_MAX) || !m_pixels.Grow(bytes))
        return false;
    m_size = bytes;
    m_info.height = height;
    m_info.imageSize = static_cast<std::int32_t>(bytes);
    return true;
}

void CImage::Destroy()
{
    m_info = tagZAMIMAGEINFO2{};
    m_pixels.Free();
    m_size = 0;
}

// Must follow Create, which resets the resolution to 0; SetHeight keeps it.
void CImage::SetResolution(std::int32_t x, std::int32_t y)
{
    m_info.xResolution = x;
    m_info.yResolution = y;
}
