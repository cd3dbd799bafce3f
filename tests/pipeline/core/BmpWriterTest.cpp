// Bitmap files of images, read back by a reader written from the file format.
#include "pipeline/core/BmpWriter.h"
#include "support/ScopedRuntimeDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Starts at the highest byte and shifts it up, so the stored bytes 28 00 00 00 read as 40. Reading
// past the end throws through at().
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// A decoded file: its size fields and each pixel's stored bytes, top line first.
struct Decoded {
    std::uint32_t width, height, bits, offset, colours;
    std::vector<std::vector<std::uint8_t>> rows; // per line: bytes of the pixels, no padding
    std::vector<std::uint8_t> padding;           // every padding byte
};

// Checks the fixed header fields on the way and takes the sizes from the file, not from the image,
// so the tests compare two independent views. The checks do not stop the decoding; a file too
// short for its headers ends in an exception from at().
Decoded Decode(const std::vector<std::uint8_t>& f)
{
    Decoded d{};
    EXPECT_EQ(f.at(0), 'B');
    EXPECT_EQ(f.at(1), 'M');
    EXPECT_EQ(Le(f, 2, 4), f.size());
    d.offset = Le(f, 10, 4);
    EXPECT_EQ(Le(f, 14, 4), 40u);
    d.width = Le(f, 18, 4);
    d.height = Le(f, 22, 4);
    EXPECT_EQ(Le(f, 26, 2), 1u);
    d.bits = Le(f, 28, 2);
    EXPECT_EQ(Le(f, 30, 4), 0u);  // uncompressed
    d.colours = Le(f, 46, 4);
    // Lines are filled up to a multiple of 4: 5 gray pixels use 5 bytes and take 8, 2 colour
    // pixels use 6 and take 8. The file size check before the loop relies on the same stride.
    const std::size_t used = d.width * d.bits / 8, stride = (used + 3) / 4 * 4;
    EXPECT_EQ(f.size(), d.offset + stride * d.height);
    for (std::uint32_t y = 0; y < d.height; ++y) {
        const std::size_t at = d.offset + (d.height - 1 - y) * stride;  // bottom-up
        d.rows.emplace_back(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + used));
        d.padding.insert(d.padding.end(), f.begin() + static_cast<std::ptrdiff_t>(at + used),
                         f.begin() + static_cast<std::ptrdiff_t>(at + stride));
    }
    return d;
}

TEST(BmpWriter, GrayImagesCarryAGrayPaletteAndTheirLinesTopDown)
{
    CImage image;
    ASSERT_TRUE(image.Create(5, 6, 3, 8, 1, 1));  // lines longer than their pixels
    // Fills the sixth byte of each line too, with 5, 15 and 25. These values must not appear in
    // the rows or in the padding.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            image.GetLine(y)[x] = static_cast<std::uint8_t>(10 * y + x);
    image.SetResolution(300, 600);
    const auto file = bmp::Encode(image);
    const Decoded d = Decode(file);
    EXPECT_EQ(d.width, 5u);
    EXPECT_EQ(d.height, 3u);
    EXPECT_EQ(d.bits, 8u);
    EXPECT_EQ(d.colours, 256u);
    EXPECT_EQ(d.offset, 14u + 40u + 1024u);
    // 300 / 0.0254 is 11811.02 and 600 / 0.0254 is 23622.05, both rounded to whole pixels. Using
    // two different resolutions shows if the axes are swapped.
    EXPECT_EQ(Le(file, 38, 4), 11811u);  // 300 dpi in pixels per metre
    EXPECT_EQ(Le(file, 42, 4), 23622u);
    for (std::uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(Le(file, 54 + 4 * i, 4), i * 0x010101u) << i;
    EXPECT_EQ(d.rows, (std::vector<std::vector<std::uint8_t>>{{0, 1, 2, 3, 4}, {10, 11, 12, 13, 14}, {20, 21, 22, 23, 24}}));
    // Three padding bytes in each of the three lines, all zero.
    EXPECT_EQ(d.padding, std::vector<std::uint8_t>(9, 0));
}

TEST(BmpWriter, ColourPixelsAreStoredBlueGreenRedFromPlanesOrSideBySide)
{
    const struct {
        int planeFlag;
        std::vector<std::uint8_t> line;  // two pixels: red 1, 2; green 3, 4; blue 5, 6
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6}},
        {0, {1, 3, 5, 2, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planeFlag);
        CImage image;
        ASSERT_TRUE(image.Create(2, 6, 2, 8, 3, c.planeFlag));
        std::copy(c.line.begin(), c.line.end(), image.GetLine(0));
        const Decoded d = Decode(bmp::Encode(image));
        EXPECT_EQ(d.bits, 24u);
        EXPECT_EQ(d.colours, 0u);
        EXPECT_EQ(d.offset, 54u);
        // Both layouts describe the same two pixels, so the stored bytes must be identical. A
        // plane is 6 / 3 = 2 bytes long, which puts red, green and blue of the first pixel at 0, 2
        // and 4.
        EXPECT_EQ(d.rows[0], (std::vector<std::uint8_t>{5, 3, 1, 6, 4, 2}));
        EXPECT_EQ(d.rows[1], std::vector<std::uint8_t>(6, 0));
        EXPECT_EQ(d.padding, std::vector<std::uint8_t>(4, 0));
    }
}

TEST(BmpWriter, ImagesWithoutABitmapFormAreRefusedWithAReason)
{
    const struct {
        std::int32_t width, bpl, height, bits, samples;
    } cases[] = {{4, 8, 2, 16, 1}, {4, 16, 2, 8, 4}, {4, 4, 0, 8, 1}, {4, 8, 2, 8, 3}};
    for (const auto& c : cases) {
        CImage image;
        ASSERT_TRUE(image.Create(c.width, c.bpl, c.height, c.bits, c.samples, 1));
        std::string error;
        // An empty result means refusal. The error argument is optional, as the other tests call
        // Encode without it.
        EXPECT_TRUE(bmp::Encode(image, &error).empty());
        EXPECT_FALSE(error.empty());
        EXPECT_NE(WriteBmp(image, "/nonexistent/x.bmp"), "");
    }
}

TEST(BmpWriter, TheFileWrittenIsTheEncodingAndAFailedWriteSaysSo)
{
    testsupport::ScopedRuntimeDir dir;
    CImage image;
    ASSERT_TRUE(image.Create(3, 3, 2, 8, 1, 1));
    // Lines are 3 bytes long, so byte 4 is the middle pixel of the second line. One value other
    // than zero makes the written pixels worth comparing.
    image.GetBits()[4] = 200;
    const std::string path = dir.Path() + "/page.bmp";
    EXPECT_EQ(WriteBmp(image, path), "");
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, bmp::Encode(image));
    // The folder is not there, so the file cannot be created. The message must carry the path.
    const std::string failed = WriteBmp(image, dir.Path() + "/missing/page.bmp");
    EXPECT_NE(failed.find("missing/page.bmp"), std::string::npos) << failed;
}

} // namespace
