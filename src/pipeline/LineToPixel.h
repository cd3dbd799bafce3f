#pragma once

#include "Scanner/Setting.h"
#include "pipeline/core/MessageImage.h"
#include "platform/ByteArray.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Raw 8-bit sensor lines into image lines. Each side of the contact image sensor is three
// chips read out in parallel: a raw line holds, for every chip position, one sample of each
// chip in a fixed interleave order (six per position in duplex, the front's three in
// simplex). A chip's readout is a first run and a second run, each active (kept) or
// skipped. Each side's kept samples are packed chip 0 first and then mirrored end for end,
// the sensor reading the page from the other edge. The back side starts after the front's
// full sensor width.
namespace linetopixel {

struct ChipRuns {
    std::string_view side;
    int chip;
    bool firstActive;
    int firstLength; // at 600 dpi
    bool secondActive;
    int secondLength;
    int order;       // place in the interleave, 0..5
};

//   side     chip  first run       second run      order
constexpr std::array<ChipRuns, 6> kLayoutA{{
    {"front", 0, false, 22, true, 1850, 4},
    {"front", 1, true, 1404, false, 468, 2},
    {"front", 2, true, 1850, false, 22, 5},
    {"back", 0, false, 22, true, 1850, 0},
    {"back", 1, true, 1404, false, 468, 3},
    {"back", 2, true, 1850, false, 22, 1},
}};
constexpr std::array<ChipRuns, 6> kLayoutB{{
    {"front", 0, false, 26, true, 1702, 4},
    {"front", 1, true, 1728, false, 0, 2},
    {"front", 2, true, 1674, false, 54, 5},
    {"back", 0, false, 26, true, 1702, 0},
    {"back", 1, true, 1728, false, 0, 3},
    {"back", 2, true, 1674, false, 54, 1},
}};

// Which instructions convert the lines: the best the processor has, or a lesser one (so that
// tests see every road on any processor).
enum class Kernel { Best, Ssse3, Scalar };
void UseKernel(Kernel kernel);

// Sensor layout codes 0 and 1 read layout A, 2 layout B.
const std::array<ChipRuns, 6>& TableFor(int sensorLayout);

// One scan's conversion, worked out once from the settings and the layout.
class CLineConverter {
public:
    CLineConverter(const tagSETTING& settings, int sensorLayout);

    std::size_t BytesPerLine() const { return m_bytesPerLine; }
    // A strip of `lines` lines with the scan's attributes, in `reuse`'s memory when one is
    // given (its content goes); null when its memory cannot be had.
    std::unique_ptr<CMessageImage> NewStrip(std::size_t lines, std::unique_ptr<CMessageImage> reuse = nullptr) const;
    // One raw line (BytesPerLine bytes) into one image line of the same length.
    void ConvertLine(const std::uint8_t* raw, std::uint8_t* out);
    // Every complete line of `raw` into a new strip; the converted lines are removed from
    // the front of `raw`. Null when the strip's memory cannot be had (raw then unchanged).
    std::unique_ptr<CMessageImage> Convert(CByteArray& raw);
    // The same for the bytes of `carry` followed by those of `block`, without joining the
    // two: what is left of an incomplete line ends up in `carry`. The strip is made in
    // `reuse`'s memory when one is given.
    std::unique_ptr<CMessageImage> Convert(CByteArray& carry, const CByteArray& block,
                                           std::unique_ptr<CMessageImage> reuse = nullptr);

private:
    // Kept samples of one stream (the bytes of one order number, in reversed position order
    // q = positions - 1 - p): q from `from`, `length` of them, to the plane-line at `to`.
    struct Run {
        std::size_t from = 0, length = 0, to = 0;
    };
    struct Gap {
        std::size_t at, length;
    };
    // The groups of positions a shuffle kernel converts at once, in runs that store alike:
    // each stream's bytes of a group at q0 go to out + at[s] + q0, or to the sink where the
    // stream keeps none of them. A group across the edge of a stream's run stands alone:
    // that stream's bytes go to the sink, and its pieces inside runs are copied on.
    struct Piece {
        std::size_t stream, begin, length; // bytes [begin, begin + length) of the stream's group
        std::size_t to;                    // their place in the plane-line
    };
    struct Segment {
        std::size_t first = 0, last = 0; // groups [first, last)
        std::array<std::ptrdiff_t, 6> at{};
        std::vector<Piece> pieces;       // only in a segment of one group
    };
    static constexpr std::ptrdiff_t kSink = PTRDIFF_MIN;
    std::vector<Segment> Plan(std::size_t group) const;
    // Where each stream of the segment's groups goes in the line at `out`.
    void Destinations(const Segment& seg, std::uint8_t* out, std::uint8_t* (&to)[6]);
    // The pieces of a group across a run's edge, from its streams (`group` bytes each).
    static void CopyPieces(const Segment& seg, const std::uint8_t* streams, std::size_t group, std::uint8_t* out);
    // Places `count` reversed-stream bytes from q0 on into the line.
    void Emit(int stream, std::size_t q0, const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) const;
    void ConvertPlane(const std::uint8_t* raw, std::uint8_t* out);
    // Whole groups of positions with byte shuffles; returns the positions done.
    std::size_t ConvertGroupsSsse3(const std::uint8_t* raw, std::uint8_t* out);
    std::size_t ConvertGroupsAvx2(const std::uint8_t* raw, std::uint8_t* out);

    const tagSETTING m_settings;
    std::size_t m_bytesPerLine = 0;
    std::size_t m_planeBytes = 0;
    int m_planes = 1;
    int m_streams = 6;             // raw bytes per chip position
    std::size_t m_positions = 0;   // chip positions walked per line
    std::array<std::vector<Run>, 6> m_runs;
    std::vector<Gap> m_gaps;       // bytes of a plane-line no kept sample lands on: zero
    std::vector<Segment> m_planAvx2, m_planSsse3;
    std::vector<std::uint8_t> m_sink; // where the bytes of a stream's unkept positions go
};

} // namespace linetopixel

// Every complete line of `raw` into one strip (the settings' bytes per line, width, bits
// and channels; the sensor layout's tables), the converted lines removed from raw's front.
// Null when the strip's memory cannot be had.
std::unique_ptr<CMessageImage> LineToPixel(CByteArray& raw, const tagSETTING& settings, int sensorLayout);
