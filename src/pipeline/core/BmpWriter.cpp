/*
 * Builds a complete bitmap file in memory from an image and hands it to an atomic replacement of
 * the target file. Encoding checks the image's form, sizes one zeroed buffer for headers, palette
 * and padded rows, and then writes each part at its computed offset. Rows go in bottom-up and
 * colours in blue, green, red order, the layout that DecodeRgb undoes. An empty result is the
 * failure signal between encoding and writing, so the target is not touched for an image that has
 * no bitmap form.
 */
#include "pipeline/core/BmpWriter.h"

#include "platform/ReplaceFile.h"

#include <string>

namespace bmp {

namespace {

// Stores the low byte first and drops value bits beyond the field's width. The buffer must already
// reach the field's end, as nothing is grown here.
void Put(std::vector<std::uint8_t>& out, std::size_t base, const Field& f, std::uint32_t value)
{
    for (std::size_t i = 0; i < f.width; ++i)
        out[base + f.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The loop leaves out the last entry because it is the fallback: it is returned both for its own
// name and for one not found.
constexpr const Field& FieldNamed(const Field* fields, std::size_t n, std::string_view name)
{
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (fields[i].name == name)
            return fields[i];
    return fields[n - 1];
}

template <std::size_t N>
constexpr const Field& F(const Field (&fields)[N], std::string_view name)
{
    return FieldNamed(fields, N, name);
}

// An inch is 254 tenths of a millimetre, hence the factor: 300 dpi gives 3000000 / 254 = 11811,
// rounded down. A resolution of 0 or less is written as 0.
std::uint32_t PixelsPerMetre(std::int32_t dpi) { return dpi > 0 ? static_cast<std::uint32_t>(dpi * 10000 / 254) : 0; }

} // namespace

std::vector<std::uint8_t> Encode(const CImage& image, std::string* error)
{
    const std::int32_t samples = image.GetSamplesPerPixel();
    const bool gray = samples == 1;
    if (image.GetBitsPerSample() != 8 || (samples != 1 && samples != 3) || image.GetWidth() <= 0 ||
        image.GetHeight() <= 0) {
        if (error)
            *error = "no bitmap form: " + std::to_string(image.GetBitsPerSample()) + " bits, " + std::to_string(samples) +
                     " samples per pixel, " + std::to_string(image.GetWidth()) + " x " + std::to_string(image.GetHeight());
        return {};
    }
    const auto width = static_cast<std::size_t>(image.GetWidth());
    const auto height = static_cast<std::size_t>(image.GetHeight());
    const auto bpl = static_cast<std::size_t>(image.GetBytesPerLine());
    const std::size_t need = width * static_cast<std::size_t>(samples);
    // For planar lines this also ensures that a third of the line holds a full plane of `width`
    // samples.
    if (bpl < need) {
        if (error)
            *error = "lines of " + std::to_string(bpl) + " bytes cannot hold " + std::to_string(width) + " pixels";
        return {};
    }
    // Rounds up to 4 bytes as the format requires: 5 colour pixels need 15 bytes and take 16.
    const std::size_t row = (need + 3) / 4 * 4;
    const std::size_t palette = gray ? 256 * 4 : 0;
    // The pixels start at 14 + 40 + 1024 = 1078 for gray and at 54 for colour.
    const std::size_t offset = kFileHeaderSize + kInfoHeaderSize + palette;
    // Zero-filling supplies whatever is not written below: the row padding, the reserved fields
    // and the compression field, whose 0 means uncompressed.
    std::vector<std::uint8_t> out(offset + row * height, 0);

    Put(out, 0, F(kFileFields, "type"), 0x4D42);  // "BM"
    Put(out, 0, F(kFileFields, "file size"), static_cast<std::uint32_t>(out.size()));
    Put(out, 0, F(kFileFields, "pixel offset"), static_cast<std::uint32_t>(offset));
    const std::size_t info = kFileHeaderSize;
    Put(out, info, F(kInfoFields, "header size"), kInfoHeaderSize);
    Put(out, info, F(kInfoFields, "width"), static_cast<std::uint32_t>(width));
    Put(out, info, F(kInfoFields, "height"), static_cast<std::uint32_t>(height));  // bottom-up
    Put(out, info, F(kInfoFields, "planes"), 1);
    Put(out, info, F(kInfoFields, "bits per pixel"), gray ? 8 : 24);
    Put(out, info, F(kInfoFields, "image size"), static_cast<std::uint32_t>(row * height));
    Put(out, info, F(kInfoFields, "x pixels per metre"), PixelsPerMetre(image.GetXResolution()));
    Put(out, info, F(kInfoFields, "y pixels per metre"), PixelsPerMetre(image.GetYResolution()));
    Put(out, info, F(kInfoFields, "colours used"), gray ? 256 : 0);
    // Gives entry i the gray level i, its fourth byte staying 0. Colour images have a palette size
    // of 0, so the loop does not run for them.
    for (std::size_t i = 0; i < palette / 4; ++i) {
        const std::size_t at = kFileHeaderSize + kInfoHeaderSize + 4 * i;
        out[at] = out[at + 1] = out[at + 2] = static_cast<std::uint8_t>(i);
    }
    const bool planar = image.GetPlaneFlag() == 1;
    // Distance between the plane-lines of a planar line: with 48 bytes per line, red starts at 0,
    // green at 16 and blue at 32, even if the width is just 15.
    const std::size_t planeBytes = bpl / 3;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* line = image.GetLine(static_cast<std::int32_t>(y));
        // The top line goes to the last row, as the positive height in the header promises.
        std::uint8_t* dst = out.data() + offset + (height - 1 - y) * row;
        if (gray) {
            // Copies the pixels alone, not the source line's own padding, so the output padding
            // stays 0.
            std::copy(line, line + width, dst);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint8_t v = planar ? line[c * planeBytes + x] : line[3 * x + c];
                dst[3 * x + (2 - c)] = v;  // stored blue, green, red
            }
        }
    }
    return out;
}

} // namespace bmp

std::string WriteBmp(const CImage& image, const std::filesystem::path& file)
{
    std::string error;
    const std::vector<std::uint8_t> bytes = bmp::Encode(image, &error);
    // A successful encoding holds at least the headers, so empty can only mean failure.
    if (bytes.empty())
        return file.string() + ": " + error;
    platform::ReplaceOptions options;
    options.mode = 0644;
    const platform::ReplaceResult r =
        platform::ReplaceFile(file, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
    return r.Ok() ? std::string() : r.Text(file);
}
