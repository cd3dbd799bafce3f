// Raw sensor lines to image lines, apart from the device: blocks that split lines, blocks
// shorter than a line, widths narrower than the sensor.
#include "Scanner/Setting.h"
#include "pipeline/LineToPixel.h"
#include "vscanner/ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Settings for 8-bit, one-channel lines. The width counts one side, while bytesPerLine covers
// both: duplex at width 5616 gives 11232 bytes.
tagSETTING Settings(bool duplex, int dpi, int width)
{
    tagSETTING s{};
    s.duplex = duplex ? 1 : 0;
    s.xResolution = static_cast<std::uint16_t>(dpi);
    s.yResolution = static_cast<std::uint16_t>(dpi);
    s.width = width;
    s.bytesPerLine = (duplex ? 2 : 1) * width;
    s.bitsPerSample = 8;
    s.channels = 1;
    return s;
}

std::vector<std::uint8_t> Noise(std::size_t n, unsigned seed)
{
    // A fixed seed gives the same bytes on each run, so a mismatch can be repeated.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// Makes a fresh copy for each conversion, because converting takes the finished lines out of the
// array it is given. The size check keeps memcpy away from a possibly null pointer when there is
// nothing to copy.
CByteArray Bytes(const std::uint8_t* p, std::size_t n)
{
    CByteArray a(n);
    if (n > 0)
        std::memcpy(a.GetData(), p, n);
    return a;
}

TEST(LineToPixel, MatchesTheHostWalkWrittenFromTheTables)
{
    // The reference walks the chip descriptors position by position; the converter works
    // by streams and runs. Both layouts, both resolutions, both sides' counts.
    const struct {
        vscanner::SensorLayout layout;
        // Codes 0 and 1 both go with layout A, code 2 with layout B; the reference decoder takes
        // the layout, the converter the code.
        int code, dpi, width;
        bool duplex;
    } cases[] = {
        {vscanner::SensorLayout::A, 0, 600, 5616, true},  {vscanner::SensorLayout::A, 1, 300, 2808, false},
        {vscanner::SensorLayout::B, 2, 600, 5184, false}, {vscanner::SensorLayout::B, 2, 300, 2592, true},
    };
    for (const auto kernel : {linetopixel::Kernel::Best, linetopixel::Kernel::Ssse3, linetopixel::Kernel::Scalar})
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", layout " << c.code << " " << c.dpi
                                        << (c.duplex ? " duplex" : " simplex"));
        linetopixel::UseKernel(kernel);
        const tagSETTING s = Settings(c.duplex, c.dpi, c.width);
        // Three whole lines, 33696 bytes in the first case, so nothing may be left in the array
        // afterwards.
        const auto raw = Noise(3 * static_cast<std::size_t>(s.bytesPerLine), 7);
        CByteArray array = Bytes(raw.data(), raw.size());
        auto strip = LineToPixel(array, s, c.code);
        ASSERT_NE(strip, nullptr);
        ASSERT_EQ(strip->GetHeight(), 3);
        EXPECT_TRUE(array.IsEmpty());
        for (int y = 0; y < 3; ++y) {
            const std::uint8_t* line = raw.data() + static_cast<std::size_t>(y * s.bytesPerLine);
            const std::vector<std::uint8_t> in(line, line + s.bytesPerLine);
            const auto sides = vscanner::test::Decode8(in, c.layout, c.dpi, c.duplex, c.width);
            for (int side = 0; side < (c.duplex ? 2 : 1); ++side) {
                const auto& want = sides[static_cast<std::size_t>(side)];
                // The back side can be found at c.width because the duplex cases here use the full
                // sensor width. In a narrower window it would start further on, after the sensor's
                // width. Just want.size() bytes are compared, as a side may keep fewer samples
                // than its width.
                const std::uint8_t* got = strip->GetLine(y) + side * c.width;
                EXPECT_EQ(std::vector<std::uint8_t>(got, got + want.size()), want);
            }
        }
    }
    // The kernel choice is shared by all conversions and outlasts the test, so it is put back for
    // the tests that follow.
    linetopixel::UseKernel(linetopixel::Kernel::Best);
}

TEST(LineToPixel, EveryKernelGivesThePlainPathsLinesForAnyWindow)
{
    // Windows whose edges cut the chips' runs anywhere, so the kernels meet groups across
    // a run's edge, streams without a kept sample in a group, and a plain tail.
    const int widths[] = {5616, 5184, 5613, 4000, 2808, 2592, 2757, 1024, 300, 96, 93};
    // Two codes, two resolutions, both side counts and eleven widths make 88 settings. At 300 dpi
    // they include windows wider than a side: 5616 is twice the 2808 used above as full width.
    for (int code : {0, 2})
    for (int dpi : {300, 600})
    for (bool duplex : {true, false})
    for (int width : widths) {
        SCOPED_TRACE(testing::Message() << "layout " << code << " " << dpi << (duplex ? " duplex" : " simplex")
                                        << " width " << width);
        const tagSETTING s = Settings(duplex, dpi, width);
        const auto raw = Noise(2 * static_cast<std::size_t>(s.bytesPerLine), static_cast<unsigned>(width));
        // The scalar result is the yardstick, so it has to be made before the loop switches
        // kernels.
        linetopixel::UseKernel(linetopixel::Kernel::Scalar);
        CByteArray plainIn = Bytes(raw.data(), raw.size());
        const auto plain = LineToPixel(plainIn, s, code);
        ASSERT_NE(plain, nullptr);
        for (const auto kernel : {linetopixel::Kernel::Best, linetopixel::Kernel::Ssse3}) {
            linetopixel::UseKernel(kernel);
            CByteArray in = Bytes(raw.data(), raw.size());
            const auto strip = LineToPixel(in, s, code);
            ASSERT_NE(strip, nullptr);
            // Equal sizes must be certain before memcmp reads both images. The comparison covers
            // whole lines, so a stray write between or after the kept samples shows as well.
            ASSERT_EQ(strip->GetImageSize(), plain->GetImageSize());
            EXPECT_EQ(std::memcmp(strip->GetBits(), plain->GetBits(), plain->GetImageSize()), 0)
                << "kernel " << static_cast<int>(kernel);
        }
    }
    linetopixel::UseKernel(linetopixel::Kernel::Best);
}

TEST(LineToPixel, LinesSplitAcrossBlocksComeOutAsFromOneBlock)
{
    const tagSETTING s = Settings(true, 600, 5616);
    const std::size_t b = static_cast<std::size_t>(s.bytesPerLine);
    // Ten lines of 11232 bytes and 333 bytes of an eleventh, so each way of splitting must end
    // with a remainder.
    const auto raw = Noise(10 * b + 333, 11);
    CByteArray whole = Bytes(raw.data(), raw.size());
    linetopixel::CLineConverter reference(s, 0);
    const auto expected = reference.Convert(whole);
    ASSERT_EQ(expected->GetHeight(), 10);
    EXPECT_EQ(whole.GetSize(), 333u);

    // Block sizes: within a line, exactly a line, across several, one byte.
    const std::vector<std::vector<std::size_t>> splits = {
        {b / 2, b, b / 2 + 7, 3 * b},
        {1, b - 1, 1, 2 * b + 5},
        {b, b, b},
        {100, 200, 300},
        {5 * b + 17, 5 * b + 316},
    };
    for (const auto& split : splits) {
        // A new converter and an empty carry for each split, so no bytes pass from one split to
        // the next.
        linetopixel::CLineConverter converter(s, 0);
        CByteArray carry;
        std::vector<std::uint8_t> lines;
        std::size_t at = 0;
        for (std::size_t i = 0; at < raw.size(); ++i) {
            // Once the listed sizes are used up, one last block takes the rest. For {b, b, b} that
            // is a fourth block of 7 * b + 333 bytes; the last split adds up to exactly 10 * b +
            // 333 and needs none.
            const std::size_t n = std::min(i < split.size() ? split[i] : raw.size(), raw.size() - at);
            const CByteArray block = Bytes(raw.data() + at, n);
            at += n;
            // The carry brings in the start of an unfinished line and takes away the new one. In
            // the split beginning {1, b - 1}, the first call gives no line and carries one byte;
            // the second completes a line and carries nothing.
            const auto strip = converter.Convert(carry, block);
            ASSERT_NE(strip, nullptr);
            lines.insert(lines.end(), strip->GetBits(), strip->GetBits() + strip->GetImageSize());
            // A carry of b bytes or more would mean that a complete line was held back.
            EXPECT_LT(carry.GetSize(), b);
        }
        EXPECT_EQ(lines, std::vector<std::uint8_t>(expected->GetBits(), expected->GetBits() + expected->GetImageSize()));
        EXPECT_EQ(carry.Bytes(), std::vector<std::uint8_t>(raw.end() - 333, raw.end()));
    }
}

TEST(LineToPixel, ABlockShorterThanALineGivesAnEmptyStripAndKeepsEveryByte)
{
    const tagSETTING s = Settings(false, 300, 2808);
    // One byte short of a line of 2808.
    const auto raw = Noise(2807, 3);
    CByteArray array = Bytes(raw.data(), raw.size());
    auto strip = LineToPixel(array, s, 0);
    ASSERT_NE(strip, nullptr);
    // The strip has no lines but still reports the width and line size, so callers need no special
    // case for a short block.
    EXPECT_EQ(strip->GetHeight(), 0);
    EXPECT_EQ(strip->GetBytesPerLine(), 2808);
    EXPECT_EQ(strip->GetWidth(), 2808);
    EXPECT_EQ(array.Bytes(), raw);
}

TEST(LineToPixel, AWindowNarrowerThanTheSensorWritesOnlyInsideItsLines)
{
    // The back side starts after the front's full sensor width, beyond a narrow line: what
    // would land past the line is not written (the sanitizer run checks the bounds).
    const tagSETTING s = Settings(true, 300, 1024);
    // Two lines of 2048 bytes, 1024 for each side.
    const auto raw = Noise(2 * 2048, 5);
    CByteArray array = Bytes(raw.data(), raw.size());
    auto strip = LineToPixel(array, s, 0);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->GetHeight(), 2);
    const std::vector<std::uint8_t> in(raw.begin(), raw.begin() + 2048);
    const auto sides = vscanner::test::Decode8(in, vscanner::SensorLayout::A, 300, true, 1024);
    // Of the 1024 positions in the window, the 8-bit reader keeps 1012.
    ASSERT_EQ(sides[0].size(), 1012u);
    EXPECT_EQ(std::vector<std::uint8_t>(strip->GetLine(0), strip->GetLine(0) + 1012), sides[0]);
    // The zeros are the 12 bytes left of the front's 1024 and the 1024 after them. The back side
    // would start at 2808, past the line's 2048 bytes, so none of it appears.
    EXPECT_EQ(std::vector<std::uint8_t>(strip->GetLine(0) + 1012, strip->GetLine(0) + 2048),
              std::vector<std::uint8_t>(1036, 0));
}

} // namespace
