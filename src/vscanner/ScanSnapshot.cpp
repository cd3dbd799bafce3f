/*
 * Turns two byte blocks into the structs a scan uses: a window definition into WindowSpec, an
 * adjustment page into the front-end values of both sides. Field reads the multi-byte numbers for
 * both decoders. Callers must pass at least 38 bytes of window and 34 bytes of page, because the
 * spans are indexed directly.
 */
#include "vscanner/ScanSnapshot.h"

#include "vscanner/RawLineFormat.h"
#include "vscanner/SenseData.h"

#include <algorithm>

namespace vscanner {

namespace {

// Builds the number high byte first, so bytes 04 B0 give 0x04B0 = 1200; beyond four bytes the
// leading ones would be shifted out.
std::uint32_t Field(std::span<const std::uint8_t> b, std::size_t at, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        v = (v << 8) | b[at + i];
    }
    return v;
}

// The window block, by field: offset and width in bytes.
struct WindowLayout {
    static constexpr std::size_t kId = 8, kXRes = 10, kYRes = 12, kLeft = 14, kTop = 18, kWidth = 22, kLength = 26,
                                 kComposition = 33, kBits = 34, kSource = 37;
};

// The adjustment-data page: per side the first byte of its three gains, three offsets and
// three 16-bit LED values.
struct AdjustLayout {
    std::size_t gain, offset, led;
};
constexpr AdjustLayout kAdjustSides[2] = {{0, 4, 8}, {20, 24, 28}};

} // namespace

WindowSpec DecodeWindow(std::span<const std::uint8_t> block, std::uint32_t sensorWidth600)
{
    using L = WindowLayout;
    WindowSpec w;
    w.id = block[L::kId];
    w.xResolution = static_cast<int>(Field(block, L::kXRes, 2));
    w.yResolution = static_cast<int>(Field(block, L::kYRes, 2));
    w.left = Field(block, L::kLeft, 4);
    w.top = static_cast<std::int32_t>(Field(block, L::kTop, 4));
    w.width = Field(block, L::kWidth, 4);
    w.length = Field(block, L::kLength, 4);
    const std::uint8_t composition = block[L::kComposition];
    w.channels = composition == 5 ? 3 : 1;
    w.bitsPerSample = block[L::kBits];
    w.source = block[L::kSource];
    // left and width count 1/1200 inch and the sensor 1/600, hence the factor 2: 5616 positions
    // allow a sum up to 11232. Adding in 64 bits keeps a huge left from wrapping round to a small
    // sum.
    const bool fits = std::uint64_t{w.left} + w.width <= 2 * std::uint64_t{sensorWidth600};
    if (w.id > 1 || (composition != 2 && composition != 5) || (w.bitsPerSample != 8 && w.bitsPerSample != 12) ||
        (w.source != 0x10 && w.source != 0x20) || !SensorGeometry::ResolutionSupported(w.xResolution) ||
        !SensorGeometry::ResolutionSupported(w.yResolution) || !fits) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    return w;
}

std::array<FrontEndSide, 2> DecodeAdjustPage(std::span<const std::uint8_t> page)
{
    std::array<FrontEndSide, 2> sides{};
    for (std::size_t s = 0; s < 2; ++s) {
        const AdjustLayout& l = kAdjustSides[s];
        for (std::size_t c = 0; c < 3; ++c) {
            sides[s].gain[c] = page[l.gain + c];
            sides[s].offset[c] = page[l.offset + c];
            // LED values are two bytes apart, and clamping here means later users never see more
            // than 8191.
            sides[s].led[c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(Field(page, l.led + 2 * c, 2), 8191));
        }
    }
    return sides;
}

} // namespace vscanner
