#pragma once

#include "pipeline/core/Image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Uncompressed bitmap files of an image, for the adjustments' debug pictures: 8-bit gray
// with a 256-level palette (one sample per pixel), or 24-bit colour (three samples per
// pixel; plane flag 1: each line holds the red, green and blue plane-lines one after the
// other, else the samples of a pixel side by side). Other images have no bitmap form.
namespace bmp {

struct Field {
    std::string_view name;
    std::size_t offset;
    std::size_t width; // bytes, little-endian
};

//   name              offset width
constexpr Field kFileFields[] = {
    {"type", 0, 2},
    {"file size", 2, 4},
    {"reserved", 6, 4},
    {"pixel offset", 10, 4},
};
constexpr std::size_t kFileHeaderSize = 14;
constexpr Field kInfoFields[] = {
    {"header size", 0, 4},
    {"width", 4, 4},
    {"height", 8, 4},
    {"planes", 12, 2},
    {"bits per pixel", 14, 2},
    {"compression", 16, 4},
    {"image size", 20, 4},
    {"x pixels per metre", 24, 4},
    {"y pixels per metre", 28, 4},
    {"colours used", 32, 4},
    {"important colours", 36, 4},
};
constexpr std::size_t kInfoHeaderSize = 40;

// The whole file; empty with a reason in `error` when the image has no bitmap form.
std::vector<std::uint8_t> Encode(const CImage& image, std::string* error = nullptr);

} // namespace bmp

// Writes the image as a bitmap file, whole or not at all. Empty on success, else what failed.
std::string WriteBmp(const CImage& image, const std::filesystem::path& file);
