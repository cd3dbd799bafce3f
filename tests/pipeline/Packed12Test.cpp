// 12-bit line sums against the packing read as a little-endian bit stream of 12-bit fields.
#include "pipeline/Packed12.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Sample i is bits 12i .. 12i+11 of the bytes read as one little-endian number.
unsigned Field(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t i)
{
    unsigned v = 0;
    for (std::size_t bit = 0; bit < 12; ++bit) {
        const std::size_t at = 12 * i + bit;
        v |= ((bytes[offset + at / 8] >> (at % 8)) & 1u) << bit;
    }
    return v;
}

std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> b(n);
    for (auto& x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

TEST(Packed12, UnpackingReadsTwelveBitFields)
{
    const std::size_t counts[] = {1, 2, 3, 7, 64};
    for (std::size_t samples : counts) {
        const auto bytes = Noise(Packed12Bytes(samples), static_cast<std::uint32_t>(samples));
        std::vector<std::uint16_t> out(samples + 1, 0xBEEF);
        Expand12To16Bit(bytes.data(), samples, out.data());
        for (std::size_t i = 0; i < samples; ++i)
            ASSERT_EQ(out[i], Field(bytes, 0, i)) << samples << " samples, sample " << i;
        EXPECT_EQ(out[samples], 0xBEEF) << "wrote past " << samples << " samples";
    }
    EXPECT_EQ(Packed12Bytes(5), 8u);
    EXPECT_EQ(Packed12Bytes(11232), 16848u);
}

TEST(Packed12, SumsOfLinesInSampleOrder)
{
    // Sample counts around the 32-sample chunks and their 52-byte reach, line counts around
    // the four lines summed at once; each line sits in a wider stride with other bytes between.
    const std::size_t counts[] = {1, 31, 32, 33, 34, 35, 64, 65, 97, 11232};
    const std::size_t lineCounts[] = {1, 3, 4, 5, 9};
    for (std::size_t samples : counts) {
        for (std::size_t lines : lineCounts) {
            const std::size_t stride = Packed12Bytes(samples) + 5;
            const auto data = Noise(stride * lines, static_cast<std::uint32_t>(samples * 31 + lines));
            CPacked12Sums sums(samples);
            // Added in two calls, as blocks of a page arrive.
            const std::size_t first = lines / 2;
            sums.AddLines(data.data(), stride, first);
            sums.AddLines(data.data() + first * stride, stride, lines - first);
            std::vector<std::uint32_t> got(samples);
            sums.Sums(got.data());
            EXPECT_EQ(sums.Lines(), lines);
            for (std::size_t i = 0; i < samples; ++i) {
                std::uint32_t want = 0;
                for (std::size_t l = 0; l < lines; ++l)
                    want += Field(data, l * stride, i);
                ASSERT_EQ(got[i], want) << samples << " samples, " << lines << " lines, sample " << i;
            }
        }
    }
}

} // namespace
