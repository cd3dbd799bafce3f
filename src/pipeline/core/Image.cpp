#include "pipeline/core/Image.h"

#include <new>
#include <utility>

CImage::CImage(CImage&& other) noexcept
    : m_info(std::exchange(other.m_info, tagZAMIMAGEINFO2{})), m_pixels(std::move(other.m_pixels))
{
    other.m_pixels.clear();
}

CImage& CImage::operator=(CImage&& other) noexcept
{
    if (this != &other) {
        m_info = std::exchange(other.m_info, tagZAMIMAGEINFO2{});
        m_pixels = std::move(other.m_pixels);
        other.m_pixels.clear();
    }
    return *this;
}

bool CImage::Create(std::int32_t width, std::int32_t bytesPerLine, std::int32_t height, std::int32_t bitsPerSample,
                    std::int32_t samplesPerPixel, std::int32_t planeFlag)
{
    Destroy();
    if (width < 0 || bytesPerLine < 0 || height < 0) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
    // The record counts the memory in 32 bits.
    if (bytes > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    try {
        m_pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        m_pixels = {};
        return false;
    }
    m_info.width = width;
    m_info.height = height;
    m_info.bytesPerLine = bytesPerLine;
    m_info.imageSize = static_cast<std::int32_t>(bytes);
    m_info.bitsPerSample = bitsPerSample;
    m_info.samplesPerPixel = samplesPerPixel;
    m_info.planeFlag = planeFlag;
    return true;
}

void CImage::Destroy()
{
    m_info = tagZAMIMAGEINFO2{};
    m_pixels = {};
}

void CImage::SetResolution(std::int32_t x, std::int32_t y)
{
    m_info.xResolution = x;
    m_info.yResolution = y;
}
