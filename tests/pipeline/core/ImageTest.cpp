// The image buffer and its info record.
#include "pipeline/core/Image.h"
#include "pipeline/core/MessageImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Image, CreateSizesTheMemoryAndFillsTheRecord)
{
    CImage image;
    ASSERT_TRUE(image.Create(10208, 10208, 3, 8, 1, 1));
    const tagZAMIMAGEINFO2& info = image.Info();
    // The size field is not the pixel memory, which is in imageSize: 3 * 10208 = 30624 bytes.
    EXPECT_EQ(info.size, 68u);
    EXPECT_EQ(info.width, 10208);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.bytesPerLine, 10208);
    EXPECT_EQ(info.imageSize, 3 * 10208);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.samplesPerPixel, 1);
    EXPECT_EQ(info.planeFlag, 1);
    EXPECT_EQ(image.GetImageSize(), 3u * 10208u);
    EXPECT_EQ(image.GetLine(2) - image.GetLine(0), 2 * 10208);
    // The very last byte, which shows that the memory reaches the end of the last line and is
    // cleared.
    EXPECT_EQ(image.GetLine(2)[10207], 0);
}

TEST(Image, ImpossibleSizesLeaveAnEmptyImage)
{
    const struct {
        std::int32_t width, bytesPerLine, height;
    } cases[] = {{-1, 4, 4}, {4, -4, 4}, {4, 4, -1}, {1, 0x10000, 0x10000}};
    for (const auto& c : cases) {
        CImage image;
        // Starts from a valid image, so the checks below show that a failed Create also drops the
        // old pixels.
        ASSERT_TRUE(image.Create(2, 2, 2, 8, 1, 1));
        EXPECT_FALSE(image.Create(c.width, c.bytesPerLine, c.height, 8, 1, 1));
        EXPECT_EQ(image.GetImageSize(), 0u);
        EXPECT_EQ(image.GetHeight(), 0);
    }
}

TEST(Image, CopiesAreDeepAndMovesLeaveTheSourceEmpty)
{
    CMessageImage a;
    ASSERT_TRUE(a.Create(4, 4, 2, 8, 1, 1));
    std::memcpy(a.GetBits(), "abcdefgh", 8);
    CMessageImage b = a;
    // Changing the copy must not reach the original, so the two cannot share memory.
    b.GetBits()[0] = 'z';
    EXPECT_EQ(a.GetBits()[0], 'a');
    CImage c(std::move(b));
    EXPECT_EQ(c.GetBits()[0], 'z');
    EXPECT_EQ(c.GetHeight(), 2);
    // The moved-from image is read on purpose: both its size and its record must be back to empty,
    // so they never describe memory that now belongs to the other image.
    EXPECT_EQ(b.GetImageSize(), 0u);
    EXPECT_EQ(b.GetHeight(), 0);
}

} // namespace
