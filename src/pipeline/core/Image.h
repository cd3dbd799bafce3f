#pragma once

#include "platform/BulkMemory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

// The info record of an image buffer: 17 host-order 32-bit words. The pixel word is the
// record's own slot for the memory's address; this build keeps the memory beside the record
// and leaves the word 0.
struct tagZAMIMAGEINFO2 {
    std::uint32_t size = 68;
    std::uint32_t pixels = 0;
    std::uint32_t reserved8[2] = {};
    std::int32_t width = 0;         // pixels
    std::int32_t height = 0;        // lines
    std::int32_t bytesPerLine = 0;
    std::int32_t imageSize = 0;     // bytes of pixel memory
    std::int32_t bitsPerSample = 0;
    std::int32_t samplesPerPixel = 0;
    std::int32_t planeFlag = 0;
    std::int32_t xResolution = 0;
    std::int32_t yResolution = 0;
    std::uint32_t reserved52[4] = {};
};

namespace imageinfo {

struct Field {
    std::string_view name;
    std::size_t offset;
    std::size_t width; // bytes
};

//   name            offset width
constexpr std::array<Field, 13> kFields{{
    {"size", 0, 4},
    {"pixels", 4, 4},
    {"reserved", 8, 8},
    {"width", 16, 4},
    {"height", 20, 4},
    {"bytes per line", 24, 4},
    {"image size", 28, 4},
    {"bits per sample", 32, 4},
    {"samples per pixel", 36, 4},
    {"plane flag", 40, 4},
    {"x resolution", 44, 4},
    {"y resolution", 48, 4},
    {"reserved", 52, 16},
}};
constexpr std::size_t kSize = 68;

} // namespace imageinfo

static_assert(sizeof(tagZAMIMAGEINFO2) == imageinfo::kSize);
static_assert(std::has_unique_object_representations_v<tagZAMIMAGEINFO2>, "no hidden padding");
static_assert(offsetof(tagZAMIMAGEINFO2, size) == imageinfo::kFields[0].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, pixels) == imageinfo::kFields[1].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, reserved8) == imageinfo::kFields[2].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, width) == imageinfo::kFields[3].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, height) == imageinfo::kFields[4].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, bytesPerLine) == imageinfo::kFields[5].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, imageSize) == imageinfo::kFields[6].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, bitsPerSample) == imageinfo::kFields[7].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, samplesPerPixel) == imageinfo::kFields[8].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, planeFlag) == imageinfo::kFields[9].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, xResolution) == imageinfo::kFields[10].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, yResolution) == imageinfo::kFields[11].offset);
static_assert(offsetof(tagZAMIMAGEINFO2, reserved52) == imageinfo::kFields[12].offset);

// An image buffer: the info record and bytesPerLine x height bytes of pixel memory, owned.
// Lines follow each other top to bottom; within a line the layout is the producer's (the
// scan pipeline writes the front side's pixels, then the back side's).
class CImage {
public:
    CImage() = default;
    virtual ~CImage() = default;
    CImage(const CImage& other);
    CImage& operator=(const CImage& other);
    CImage(CImage&& other) noexcept;
    CImage& operator=(CImage&& other) noexcept;

    // Sizes the image, its memory zero-filled unless the caller writes every byte itself.
    // False when the memory cannot be had (the image is then empty) or a size is negative.
    bool Create(std::int32_t width, std::int32_t bytesPerLine, std::int32_t height, std::int32_t bitsPerSample,
                std::int32_t samplesPerPixel, std::int32_t planeFlag, bool zeroed = true);
    // Makes the image `height` lines tall, keeping the lines it has; lines added are not
    // initialised (the caller writes them). Growing line block by line block costs linear
    // time: the memory grows to at least twice its size. False when the memory cannot be
    // had or the size is impossible; the image is then unchanged.
    bool SetHeight(std::int32_t height);
    // Frees the memory; the attributes go back to an empty image's.
    void Destroy();

    const tagZAMIMAGEINFO2& Info() const { return m_info; }
    std::int32_t GetWidth() const { return m_info.width; }
    std::int32_t GetHeight() const { return m_info.height; }
    std::int32_t GetBytesPerLine() const { return m_info.bytesPerLine; }
    std::size_t GetImageSize() const { return m_size; }
    std::int32_t GetBitsPerSample() const { return m_info.bitsPerSample; }
    std::int32_t GetSamplesPerPixel() const { return m_info.samplesPerPixel; }
    std::int32_t GetPlaneFlag() const { return m_info.planeFlag; }
    std::int32_t GetXResolution() const { return m_info.xResolution; }
    std::int32_t GetYResolution() const { return m_info.yResolution; }
    void SetResolution(std::int32_t x, std::int32_t y);

    std::uint8_t* GetBits() { return m_pixels.Data(); }
    const std::uint8_t* GetBits() const { return m_pixels.Data(); }
    std::uint8_t* GetLine(std::int32_t y) { return m_pixels.Data() + Offset(y); }
    const std::uint8_t* GetLine(std::int32_t y) const { return m_pixels.Data() + Offset(y); }

private:
    std::size_t Offset(std::int32_t y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_info.bytesPerLine);
    }

    tagZAMIMAGEINFO2 m_info;
    // A large image's memory is a mapping of its own whose pages are only made resident as
    // they are written, grown without copying, and reused by the next large image once
    // this one is gone. An image created again reuses its memory when it fits.
    platform::CBulkMemory m_pixels;
    std::size_t m_size = 0;
};
