/*
 * Works out which sensor positions carry picture at a resolution and turns one line of 12-bit
 * levels into the bytes the host reads. SensorGeometry::For scales tables given at 600 dpi into
 * per-position flags. The CRawLineFormat constructor walks a line once in wire order and stores,
 * for each sample, the index of its level or -1. Pack then only gathers levels through that list,
 * and PackPlane writes the bits and pads the plane.
 */
#include "vscanner/RawLineFormat.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vscanner {

namespace {

// One chip as the 8-bit readers see it at 600 dpi: its first readout run (length, carries
// picture or not) and the rest of the chip (picture or not). Chip numbers as those readers
// count them: their chip k is the chip at 2 - k from the side's first position.
struct ChipRuns {
    int first;
    bool firstActive;
    bool restActive;
};

struct LayoutTable {
    int chipLength600;
    std::array<ChipRuns, 3> chips;
    // What the 12-bit readers drop, across a side from its first position: alternately a
    // count to keep and a count to drop.
    std::vector<int> keepDrop600;
};

const LayoutTable& Table(SensorLayout layout)
{
    static const LayoutTable a{1872, {{{22, false, true}, {1404, true, false}, {1850, true, false}}}, {0, 22, 1850, 468, 3254, 22}};
    static const LayoutTable b{1728, {{{26, false, true}, {1728, true, false}, {1674, true, false}}},
                               {0, 26, 1702, 0, 1728, 0, 1674, 54}};
    return layout == SensorLayout::A ? a : b;
}

// Rounds down, so scaled runs can add up to less than the scaled side: 22 becomes 7 at 200 dpi.
int Scale(int n600, int dpi) { return n600 * dpi / 600; }

} // namespace

int SensorGeometry::SlotChip(int slot)
{
    static constexpr int kChip[6] = {2, 0, 1, 1, 2, 0};
    return kChip[slot];
}

SensorGeometry SensorGeometry::For(SensorLayout layout, int resolution)
{
    if (!ResolutionSupported(resolution)) {
        throw std::invalid_argument("resolution outside the sensor's range");
    }
    const LayoutTable& t = Table(layout);
    SensorGeometry g;
    g.resolution = resolution;
    g.chipLength = Scale(t.chipLength600, resolution);
    g.sideWidth = 3 * g.chipLength;
    g.kept.assign(static_cast<std::size_t>(g.sideWidth), 0);
    g.kept8.assign(static_cast<std::size_t>(g.sideWidth), 0);

    // 12-bit readers: the keep/drop table, its last entry taking what is left of the side.
    int at = 0;
    // Even entries are kept and odd ones dropped, so the leading 0 makes the side start with a
    // drop. The last entry absorbs the rounding: layout A at 200 dpi has 1872 positions, the
    // earlier entries cover 1863, and the last takes 9 where scaling would give 7.
    for (std::size_t i = 0; i < t.keepDrop600.size(); ++i) {
        const bool last = i + 1 == t.keepDrop600.size();
        const int n = last ? g.sideWidth - at : Scale(t.keepDrop600[i], resolution);
        if (i % 2 == 0) {
            std::fill_n(g.kept.begin() + at, n, std::uint8_t{1});
        }
        at += n;
    }
    // 8-bit readers: each chip's runs by readout index.
    for (int u = 0; u < g.sideWidth; ++u) {
        const int c = u / g.chipLength;
        // A chip is read from its far end, so u is turned into a readout index before it is
        // compared with the run. Layout A at 600 dpi: u = 22 gives r = 1849, inside the 1850
        // active readouts; u = 21 gives 1850 and is dropped.
        const int r = g.chipLength - 1 - u % g.chipLength;
        const ChipRuns& runs = t.chips[static_cast<std::size_t>(2 - c)];
        const bool active = r < Scale(runs.first, resolution) ? runs.firstActive : runs.restActive;
        if (active) {
            // kept is the union of both readers, kept8 the 8-bit choice alone. On layout B at 600
            // dpi, positions 26 to 53 are kept only through the 12-bit table.
            g.kept[static_cast<std::size_t>(u)] = 1;
            g.kept8[static_cast<std::size_t>(u)] = 1;
        }
    }
    return g;
}

std::size_t CRawLineFormat::HostBytesPerLine(int widthPixels, bool duplex, int bitsPerSample, int channels)
{
    // 101 simplex pixels of 12 bits make 1212 bits, rounded up to 1216, so 152 bytes per channel.
    const std::size_t bits = static_cast<std::size_t>(duplex ? 2 : 1) * static_cast<std::size_t>(bitsPerSample) *
                             static_cast<std::size_t>(widthPixels);
    return static_cast<std::size_t>(channels) * (((bits + 15) / 16 * 16) / 8);
}

CRawLineFormat::CRawLineFormat(const SensorGeometry& g, int widthPixels, bool duplex, int bitsPerSample, int channels,
                               bool feederSource)
    : m_sides(duplex ? 2 : 1),
      m_channels(channels),
      m_bits(bitsPerSample),
      m_sideWidth(g.sideWidth),
      m_bytesPerLine(HostBytesPerLine(widthPixels, duplex, bitsPerSample, channels)),
      m_planeBytes(m_bytesPerLine / static_cast<std::size_t>(channels))
{
    const int w = std::clamp(widthPixels, 0, g.sideWidth);
    const auto source = [&](int side, int u) -> std::int32_t {
        return g.kept[static_cast<std::size_t>(u)] != 0 ? side * g.sideWidth + u : -1;
    };
    const bool slots = bitsPerSample == 8 || (duplex && feederSource);
    if (slots) {
        // The host walks readout indices up to its width / 3.
        const int readouts = w / 3;
        // The division leaves out up to two pixels: width 100 gives 33 readouts and 99 simplex
        // samples, and PackPlane fills the rest with 0.
        for (int r = 0; r < readouts; ++r) {
            for (int slot = 0; slot < 6; ++slot) {
                const bool front = SensorGeometry::SlotIsFront(slot);
                if (!duplex && !front) {
                    continue;
                }
                const int side = front || !duplex ? 0 : 1;
                m_source.push_back(source(side, g.Position(slot, r)));
            }
        }
    } else {
        for (int side = 0; side < m_sides; ++side) {
            for (int u = 0; u < w; ++u) {
                m_source.push_back(source(side, u));
            }
        }
    }
}

void CRawLineFormat::Pack(const std::uint16_t* levels, std::uint8_t* out) const
{
    const std::size_t plane = PlaneLevels();
    std::vector<std::uint16_t> wire(m_source.size());
    for (int c = 0; c < m_channels; ++c) {
        const std::uint16_t* lv = levels + static_cast<std::size_t>(c) * plane;
        for (std::size_t i = 0; i < m_source.size(); ++i) {
            wire[i] = m_source[i] < 0 ? 0 : lv[m_source[i]];
        }
        PackPlane(wire.data(), out + static_cast<std::size_t>(c) * m_planeBytes);
    }
}

void CRawLineFormat::PackPlane(const std::uint16_t* wire, std::uint8_t* o) const
{
    const std::size_t n = m_source.size();
    std::size_t written = 0;
    if (m_bits == 8) {
        for (std::size_t i = 0; i < n; ++i) {
            o[i] = static_cast<std::uint8_t>(wire[i] >> 4);
        }
        written = n;
    } else {
        std::size_t i = 0;
        for (; i + 1 < n; i += 2) {
            // Levels must fit in 12 bits, or the high bits of a would mix into b. With a = 0xABC
            // and b = 0x123 the bytes are BC, 3A, 12.
            const unsigned a = wire[i], b = wire[i + 1];
            o[written++] = static_cast<std::uint8_t>(a);
            o[written++] = static_cast<std::uint8_t>((a >> 8) | (b << 4));
            o[written++] = static_cast<std::uint8_t>(b >> 4);
        }
        // An odd last sample takes two bytes, its top four bits in the low half of the second.
        if (i < n) {
            o[written++] = static_cast<std::uint8_t>(wire[i]);
            o[written++] = static_cast<std::uint8_t>(wire[i] >> 8);
        }
    }
    std::fill(o + std::min(written, m_planeBytes), o + m_planeBytes, std::uint8_t{0});
}

} // namespace vscanner
