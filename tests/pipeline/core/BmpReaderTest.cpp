// Bitmap files read back into RGB pixels: what the tool's writer makes, and files that lie.
#include "pipeline/core/BmpReader.h"
#include "pipeline/core/BmpWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Stores the lowest bytes of the value, lowest first, as bitmap headers do: -2 in four bytes
// becomes FE FF FF FF. A position past the end throws through at() instead of damaging memory.
void PutLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

// A colour image whose every sample differs from its neighbours: a swapped channel, a
// mirrored line or a lost padding byte all show.
CImage Colour(int width, int height, bool planar)
{
    CImage image;
    // Two spare bytes per line, so a reader or writer that takes the line length for the pixel
    // length goes wrong. The division by 3 for the planes still gives exactly the width: 17 / 3 =
    // 5 for width 5.
    const int bpl = width * 3 + 2;
    EXPECT_TRUE(image.Create(width, bpl, height, 8, 3, planar ? 1 : 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // At most 100 + 21 + 4 = 125 for the sizes used here, so the cast loses nothing.
                const auto v = static_cast<std::uint8_t>(50 * c + 7 * y + x);
                if (planar)
                    image.GetLine(y)[c * (bpl / 3) + x] = v;
                else
                    image.GetLine(y)[3 * x + c] = v;
            }
    return image;
}

// Must stay the same formula as in Colour, which fills the image with it.
std::uint8_t Expected(int x, int y, int c) { return static_cast<std::uint8_t>(50 * c + 7 * y + x); }

} // namespace

TEST(BmpReader, ReadsBackWhatTheWriterWroteInEveryForm)
{
    for (bool planar : {false, true}) {
        // Three bytes per pixel make lines of 3, 6, 9 and 15 bytes, which need 1, 2, 3 and 1
        // padding bytes to reach a multiple of 4. All nonzero padding lengths are therefore
        // covered.
        for (int width : {1, 2, 3, 5}) {
            SCOPED_TRACE(std::string(planar ? "planar " : "interleaved ") + std::to_string(width));
            const CImage image = Colour(width, 4, planar);
            const std::vector<std::uint8_t> file = bmp::Encode(image);
            bmp::RgbPicture p;
            std::string error;
            // A failure ends the test here, because the pixel loop indexes into the decoded
            // picture and needs its size to be right.
            ASSERT_TRUE(bmp::DecodeRgb(file, p, error)) << error;
            ASSERT_EQ(p.width, width);
            ASSERT_EQ(p.height, 4);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(p.rgb[static_cast<std::size_t>((y * width + x) * 3 + c)], Expected(x, y, c))
                            << x << "," << y << " channel " << c;
        }
    }
    // Gray through the palette: every channel the sample.
    CImage gray;
    // Three pixels in lines of four bytes; the fourth byte must not turn up in the result.
    ASSERT_TRUE(gray.Create(3, 4, 2, 8, 1, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            gray.GetLine(y)[x] = static_cast<std::uint8_t>(100 + 10 * y + x);
    bmp::RgbPicture p;
    std::string error;
    ASSERT_TRUE(bmp::DecodeRgb(bmp::Encode(gray), p, error)) << error;
    EXPECT_EQ(p.rgb, (std::vector<std::uint8_t>{100, 100, 100, 101, 101, 101, 102, 102, 102,
                                                 110, 110, 110, 111, 111, 111, 112, 112, 112}));
}

TEST(BmpReader, TopDownFilesAndOwnPalettesAreRead)
{
    CImage gray;
    ASSERT_TRUE(gray.Create(2, 2, 2, 8, 1, 0));
    // The two lines are mirror images, 0 1 and 1 0, so the order of the lines can be told from the
    // result.
    gray.GetLine(0)[0] = 0;
    gray.GetLine(0)[1] = 1;
    gray.GetLine(1)[0] = 1;
    gray.GetLine(1)[1] = 0;
    std::vector<std::uint8_t> file = bmp::Encode(gray);
    // Height -2: the first stored line is the top one, so the picture turns upside down
    // compared with the bottom-up original. Palette entry 1 becomes blue 9, green 8, red 7.
    PutLe(file, 22, static_cast<std::uint32_t>(-2), 4);
    // The palette follows the 14 and 40 header bytes at 54 and has four bytes per entry, so entry
    // 1 starts at 58. The file stores blue first, while the decoded picture has red first, hence
    // 7, 8, 9 below.
    file[54 + 4] = 9;
    file[54 + 5] = 8;
    file[54 + 6] = 7;
    bmp::RgbPicture p;
    std::string error;
    ASSERT_TRUE(bmp::DecodeRgb(file, p, error)) << error;
    EXPECT_EQ(p.rgb, (std::vector<std::uint8_t>{7, 8, 9, 0, 0, 0, 0, 0, 0, 7, 8, 9}));
}

TEST(BmpReader, RefusesFilesThatAreNoBitmapOrLieAboutTheirSize)
{
    // Lines of 15 bytes padded to 16, times 4, make 64 pixel bytes after 54 header bytes. Width 6
    // would need 20 bytes per line and height 5 a fifth line, 80 bytes either way, so both must be
    // refused.
    const std::vector<std::uint8_t> good = bmp::Encode(Colour(5, 4, false));
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        // The number of bytes to overwrite, not a picture width. Each case changes a single header
        // field of a good file, so the error can only come from that field.
        int width;
        const char* error;
    };
    // The pixel offset 0xFFFFFFF0 is chosen to wrap: adding 64 pixel bytes in 32 bits gives 48,
    // which would seem to lie inside the file. The check has to be done in a wider type or by
    // subtraction.
    const Case cases[] = {
        {"no BM", 0, 0x4D41, 2, "not a bitmap file"},
        {"16 bits", 28, 16, 2, "16 bits per pixel"},
        {"compressed", 30, 1, 4, "compression 1"},
        {"zero width", 18, 0, 4, "size 0 x 4"},
        {"wider than the file", 18, 6, 4, "do not fit"},
        {"taller than the file", 22, 5, 4, "do not fit"},
        {"huge", 18, 0x7FFFFFFF, 4, "too large"},
        {"pixels past the end", 10, 0xFFFFFFF0, 4, "do not fit"},
        {"header past the end", 14, 0xFFFFFF00, 4, "info header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> file = good;
        PutLe(file, c.at, c.value, c.width);
        bmp::RgbPicture p;
        std::string error;
        EXPECT_FALSE(bmp::DecodeRgb(file, p, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(p.rgb.empty());
    }
    bmp::RgbPicture p;
    std::string error;
    // Both headers are complete in 60 bytes, but only 6 of the 64 pixel bytes are left.
    EXPECT_FALSE(bmp::DecodeRgb(std::span(good).first(60), p, error));
    // An 8-bit file whose palette would run into its pixels.
    CImage gray;
    ASSERT_TRUE(gray.Create(2, 2, 2, 8, 1, 0));
    std::vector<std::uint8_t> file = bmp::Encode(gray);
    // Pixels at 70 leave room for 4 palette entries where the gray file has 256. The pixels
    // themselves still fit, so only a check of the palette can refuse this.
    PutLe(file, 10, 54 + 16, 4);
    EXPECT_FALSE(bmp::DecodeRgb(file, p, error));
    EXPECT_NE(error.find("palette"), std::string::npos) << error;
}

TEST(BmpReader, ReadingAFileNamesItWhenItIsMissing)
{
    // The process number keeps test runs at the same time from using each other's file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("korvo-bmpreader-" + std::to_string(::getpid()) + ".bmp");
    bmp::RgbPicture p;
    const std::string missing = ReadBmpRgb(file, p);
    EXPECT_NE(missing.find(file.string()), std::string::npos) << missing;
    // An empty string means success for both functions; otherwise they return the message.
    ASSERT_EQ(WriteBmp(Colour(3, 2, false), file), "");
    EXPECT_EQ(ReadBmpRgb(file, p), "");
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.rgb[0], Expected(0, 0, 0));
    std::filesystem::remove(file);
}
