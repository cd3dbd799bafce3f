/*
 * Turns the bytes of an uncompressed bitmap into top-down RGB pixels, or gives a reason why they
 * cannot be read. The lookup by field name and the little-endian read share the layout tables of
 * BmpWriter.h with the encoder, so both sides agree on offsets. Decoding first clears the result,
 * then checks header, format, size, pixel extent and palette in that order, each check making the
 * arithmetic and reads after it valid. The result is filled after the last check, so a refused
 * input leaves an empty picture.
 */
#include "pipeline/core/BmpReader.h"

#include "pipeline/core/BmpWriter.h"
#include "platform/FileOps.h"

#include <cstddef>
#include <limits>

namespace bmp {

namespace {

// Assembles the field from its lowest byte up, so bytes 36 04 00 00 give 0x436 = 1078 on any host.
// There is no range check here: the caller must know that base + offset + width lies inside the
// bytes.
std::uint32_t Get(std::span<const std::uint8_t> bytes, std::size_t base, const Field& f)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < f.width; ++i)
        v |= static_cast<std::uint32_t>(bytes[base + f.offset + i]) << (8 * i);
    return v;
}

// A name that matches nothing yields the table's last entry, so callers must spell names exactly
// as the table does.
template <std::size_t N>
const Field& F(const Field (&fields)[N], std::string_view name)
{
    for (const Field& f : fields)
        if (f.name == name)
            return f;
    return fields[N - 1];
}

// Pictures larger than this many pixels are refused rather than allocated: a 600 dpi page of
// the longest sheet is far below it.
constexpr std::uint64_t kMaxPixels = 1ull << 28;

} // namespace

bool DecodeRgb(std::span<const std::uint8_t> bytes, RgbPicture& out, std::string& error)
{
    out = RgbPicture{};
    // These 54 bytes cover every field read below, so the Get calls need no checks of their own.
    if (bytes.size() < kFileHeaderSize + kInfoHeaderSize) {
        error = "too short for a bitmap header (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    if (Get(bytes, 0, F(kFileFields, "type")) != 0x4D42) {
        error = "not a bitmap file (no \"BM\")";
        return false;
    }
    const std::size_t info = kFileHeaderSize;
    const std::uint32_t headerSize = Get(bytes, info, F(kInfoFields, "header size"));
    const auto width = static_cast<std::int32_t>(Get(bytes, info, F(kInfoFields, "width")));
    const auto rawHeight = static_cast<std::int32_t>(Get(bytes, info, F(kInfoFields, "height")));
    const std::uint32_t bits = Get(bytes, info, F(kInfoFields, "bits per pixel"));
    const std::uint32_t compression = Get(bytes, info, F(kInfoFields, "compression"));
    const std::uint32_t pixelOffset = Get(bytes, 0, F(kFileFields, "pixel offset"));
    // The header may be longer than 40 bytes, as the palette is found from its stated size. The
    // subtraction cannot wrap because the size check above left at least 40 bytes after the file
    // header.
    if (headerSize < kInfoHeaderSize || headerSize > bytes.size() - info) {
        error = "info header of " + std::to_string(headerSize) + " bytes";
        return false;
    }
    if ((bits != 8 && bits != 24) || compression != 0) {
        error = std::to_string(bits) + " bits per pixel, compression " + std::to_string(compression) +
                " (only uncompressed 8 and 24 bits are read)";
        return false;
    }
    // The smallest 32-bit value has no positive counterpart, so it is refused before the height is
    // negated below.
    if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<std::int32_t>::min()) {
        error = "size " + std::to_string(width) + " x " + std::to_string(rawHeight);
        return false;
    }
    // A negative height marks a file whose first stored row is the top line.
    const bool topDown = rawHeight < 0;
    const std::int32_t height = topDown ? -rawHeight : rawHeight;
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    // Both factors are below 2^31, so the 64-bit product cannot overflow.
    if (w * h > kMaxPixels) {
        error = "size " + std::to_string(width) + " x " + std::to_string(height) + " is too large";
        return false;
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes for 15 bytes of colour.
    const std::uint64_t stride = (w * bits + 31) / 32 * 4;
    // The offset is compared first so that the subtraction after it cannot wrap.
    if (pixelOffset > bytes.size() || stride * h > bytes.size() - pixelOffset) {
        error = "the pixels (" + std::to_string(stride * h) + " bytes from " + std::to_string(pixelOffset) +
                ") do not fit the file's " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    std::uint8_t palette[256][3] = {};
    if (bits == 8) {
        // A count of 0 stands for the full 256. With fewer colours, the entries not stored stay
        // black from the zeroed table.
        std::uint32_t colours = Get(bytes, info, F(kInfoFields, "colours used"));
        if (colours == 0 || colours > 256)
            colours = 256;
        const std::size_t at = info + headerSize;
        // The pixel offset is already known to lie within the file, so a palette ending before it
        // can be read without further checks.
        if (at + 4ull * colours > pixelOffset) {
            error = "the palette of " + std::to_string(colours) + " colours overlaps the pixels";
            return false;
        }
        for (std::size_t i = 0; i < colours; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                palette[i][c] = bytes[at + 4 * i + (2 - c)]; // stored blue, green, red
    }
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<std::size_t>(w * h * 3));
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint64_t fileRow = topDown ? y : h - 1 - y;
        const std::uint8_t* src = bytes.data() + pixelOffset + fileRow * stride;
        std::uint8_t* dst = out.rgb.data() + y * w * 3;
        if (bits == 8) {
            for (std::uint64_t x = 0; x < w; ++x, dst += 3) {
                // A byte index cannot exceed 255, so it stays inside the 256 entries whatever the
                // file's colour count.
                const std::uint8_t* p = palette[src[x]];
                dst[0] = p[0];
                dst[1] = p[1];
                dst[2] = p[2];
            }
        } else {
            for (std::uint64_t x = 0; x < w; ++x, dst += 3, src += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
    }
    return true;
}

} // namespace bmp

// Clears the picture before reading, so a missing or unreadable file leaves it empty, just as a
// failed decode does.
std::string ReadBmpRgb(const std::filesystem::path& file, bmp::RgbPicture& out)
{
    out = bmp::RgbPicture{};
    std::string bytes;
    switch (platform::DefaultFileOps().Read(file, bytes)) {
    case platform::IFileOps::ReadResult::Absent: return file.string() + ": no such file";
    case platform::IFileOps::ReadResult::Failed: return file.string() + ": cannot be read";
    case platform::IFileOps::ReadResult::Ok: break;
    }
    std::string error;
    if (!bmp::DecodeRgb({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out, error))
        return file.string() + ": " + error;
    return {};
}
