#pragma once

// What a page should look like, from the virtual scanner's own account of its raw lines:
// which level of which sensor position each wire byte carries, and which positions the
// 8-bit readers keep. Nothing here uses the host's chip tables.

#include "pipeline/core/Image.h"
#include "vscanner/RawLineFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pipelinetest {

struct SideTruth {
    std::vector<std::uint8_t> samples; // the kept positions' samples, position order
};

// The kept samples of each side of one raw line, in sensor position order.
inline std::vector<SideTruth> TruthOfLine(const vscanner::SensorGeometry& g, const vscanner::CRawLineFormat& format,
                                          const std::uint8_t* raw)
{
    const int sides = format.Sides();
    const auto w = static_cast<std::size_t>(g.sideWidth);
    std::vector<std::vector<int>> level(static_cast<std::size_t>(sides), std::vector<int>(w, -1));
    const auto& sources = format.Sources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i] >= 0) {
            const auto src = static_cast<std::size_t>(sources[i]);
            level[src / w][src % w] = raw[i];
        }
    }
    std::vector<SideTruth> out(static_cast<std::size_t>(sides));
    for (std::size_t s = 0; s < out.size(); ++s) {
        for (std::size_t u = 0; u < w; ++u) {
            if (g.kept8[u] != 0 && level[s][u] >= 0) {
                out[s].samples.push_back(static_cast<std::uint8_t>(level[s][u]));
            }
        }
    }
    return out;
}

// Every line of the image against the raw lines the device delivered: each side's kept
// samples at the side's start (the back side after the front's full sensor width), in
// position order, and nothing else written.
inline void ExpectPageIsTheDevicesData(const CImage& image, const std::vector<std::uint8_t>& raw,
                                       vscanner::SensorLayout layout, int dpi, bool duplex, int width,
                                       std::size_t keptPerSide)
{
    const vscanner::SensorGeometry g = vscanner::SensorGeometry::For(layout, dpi);
    const vscanner::CRawLineFormat format(g, width, duplex, 8, 1);
    const std::size_t bpl = format.BytesPerLine();
    ASSERT_EQ(static_cast<std::size_t>(image.GetBytesPerLine()), bpl);
    ASSERT_EQ(image.GetWidth(), (duplex ? 2 : 1) * width);
    ASSERT_EQ(static_cast<std::size_t>(image.GetHeight()), raw.size() / bpl);
    ASSERT_GT(image.GetHeight(), 0);
    std::size_t wrong = 0;
    std::vector<std::uint8_t> expected(bpl);
    for (std::int32_t y = 0; y < image.GetHeight(); ++y) {
        const auto sides = TruthOfLine(g, format, raw.data() + static_cast<std::size_t>(y) * bpl);
        std::fill(expected.begin(), expected.end(), std::uint8_t{0});
        for (std::size_t s = 0; s < sides.size(); ++s) {
            ASSERT_EQ(sides[s].samples.size(), keptPerSide);
            std::copy(sides[s].samples.begin(), sides[s].samples.end(),
                      expected.begin() + static_cast<std::ptrdiff_t>(s * static_cast<std::size_t>(g.sideWidth)));
        }
        const std::uint8_t* got = image.GetLine(y);
        for (std::size_t i = 0; i < bpl; ++i) {
            if (got[i] != expected[i] && wrong++ < 5) {
                ADD_FAILURE() << "line " << y << " byte " << i << ": " << int{got[i]} << " instead of " << int{expected[i]};
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace pipelinetest
