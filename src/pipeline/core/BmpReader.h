#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Reads back the uncompressed bitmap files the tool writes (BmpWriter.h): 8-bit with a
// palette and 24-bit, bottom-up or top-down, into RGB pixels, top line first. The bytes come
// from a file anyone may have changed: every size is checked against what the file holds.
namespace bmp {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3, red first
};

// False with a reason in `error` when the bytes are no bitmap of those forms.
bool DecodeRgb(std::span<const std::uint8_t> bytes, RgbPicture& out, std::string& error);

} // namespace bmp

// The file read and decoded; empty on success, else what failed, naming the file.
std::string ReadBmpRgb(const std::filesystem::path& file, bmp::RgbPicture& out);
