#pragma once

// Reference decoders written from the host's own tables, not from the device's code: the
// 8-bit line-to-pixel walk (chip runs and interleave order) and the 12-bit unpacking with
// its six-sample groups and gap tables.
#include "vscanner/ScannerConfig.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vscanner::test {

// --- the 8-bit host walk ------------------------------------------------------------------

struct ChipDescriptor {
    bool back;
    bool firstActive;
    int firstLength;
    bool secondActive;
    int secondLength;
    int order;
};

inline std::vector<ChipDescriptor> Chips8(SensorLayout layout, int dpi)
{
    // Front chips 0..2, then back chips 0..2, at 600 dpi.
    std::vector<ChipDescriptor> c = layout == SensorLayout::A
                                        ? std::vector<ChipDescriptor>{{false, false, 22, true, 1850, 4},
                                                                      {false, true, 1404, false, 468, 2},
                                                                      {false, true, 1850, false, 22, 5},
                                                                      {true, false, 22, true, 1850, 0},
                                                                      {true, true, 1404, false, 468, 3},
                                                                      {true, true, 1850, false, 22, 1}}
                                        : std::vector<ChipDescriptor>{{false, false, 26, true, 1702, 4},
                                                                      {false, true, 1728, false, 0, 2},
                                                                      {false, true, 1674, false, 54, 5},
                                                                      {true, false, 26, true, 1702, 0},
                                                                      {true, true, 1728, false, 0, 3},
                                                                      {true, true, 1674, false, 54, 1}};
    if (dpi == 300) {
        for (auto& d : c) {
            d.firstLength /= 2;
            d.secondLength /= 2;
        }
    }
    return c;
}

// One plane-line of 8-bit samples (or any tag carried the same way) into the host's image
// row: per side the active samples, packed chip by chip and mirrored end for end.
template <class T>
std::array<std::vector<T>, 2> Decode8(const std::vector<T>& line, SensorLayout layout, int dpi, bool duplex, int width)
{
    const auto chips = Chips8(layout, dpi);
    std::array<std::vector<T>, 2> out;
    std::array<std::vector<T>, 6> perChip;
    std::size_t at = 0;
    for (int p = 0; p < width / 3; ++p) {
        for (int order = 0; order < 6; ++order) {
            int k = 0;
            while (chips[static_cast<std::size_t>(k)].order != order) {
                ++k;
            }
            const ChipDescriptor& c = chips[static_cast<std::size_t>(k)];
            if (!duplex && c.back) {
                continue;
            }
            const T v = line.at(at++);
            const bool active = p < c.firstLength ? c.firstActive : (p < c.firstLength + c.secondLength && c.secondActive);
            if (active) {
                perChip[static_cast<std::size_t>(k)].push_back(v);
            }
        }
    }
    for (int side = 0; side < (duplex ? 2 : 1); ++side) {
        for (int k = 0; k < 3; ++k) {
            const auto& c = perChip[static_cast<std::size_t>(side * 3 + k)];
            out[static_cast<std::size_t>(side)].insert(out[static_cast<std::size_t>(side)].end(), c.begin(), c.end());
        }
        std::reverse(out[static_cast<std::size_t>(side)].begin(), out[static_cast<std::size_t>(side)].end());
    }
    return out;
}

// --- the 12-bit host unpacking ------------------------------------------------------------

inline std::vector<int> GapTable(SensorLayout layout, int dpi)
{
    if (layout == SensorLayout::B) {
        return dpi == 600 ? std::vector<int>{0, 26, 1702, 0, 1728, 0, 1674, 54} : std::vector<int>{0, 13, 851, 0, 864, 0, 837, 27};
    }
    return dpi == 600 ? std::vector<int>{0, 22, 1850, 468, 3254, 22} : std::vector<int>{0, 11, 925, 234, 1627, 11};
}

// One 12-bit plane-line into profile positions (before the gap removal): value per position.
inline std::vector<unsigned> Unpack12(const std::uint8_t* b, int samples, bool redistribute)
{
    std::vector<unsigned> s(static_cast<std::size_t>(samples));
    for (int i = 0; i + 1 < samples; i += 2) {
        const std::uint8_t* q = b + i / 2 * 3;
        s[static_cast<std::size_t>(i)] = (q[0] | (q[1] << 8)) & 0xFFF;
        s[static_cast<std::size_t>(i + 1)] = ((q[1] | (q[2] << 8)) >> 4) & 0xFFF;
    }
    if (!redistribute) {
        return s;
    }
    const int h = samples / 2, t = samples / 6;
    std::vector<unsigned> d(static_cast<std::size_t>(samples));
    for (int g = 0; g < t; ++g) {
        const int dest[6] = {h + 3 * t - 1 - g, h + t - 1 - g, 2 * t - 1 - g, h + 2 * t - 1 - g, h - 1 - g, t - 1 - g};
        for (int j = 0; j < 6; ++j) {
            d[static_cast<std::size_t>(dest[j])] = s[static_cast<std::size_t>(6 * g + j)];
        }
    }
    return d;
}

// Positions the gap table keeps, side after side, as profile positions.
inline std::vector<int> KeptPositions(SensorLayout layout, int dpi, int width, int sides)
{
    const auto table = GapTable(layout, dpi);
    std::vector<int> kept;
    for (int side = 0; side < sides; ++side) {
        int pos = side * width;
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (i % 2 == 0) {
                for (int k = 0; k < table[i]; ++k) {
                    kept.push_back(pos + k);
                }
            }
            pos += table[i];
        }
    }
    return kept;
}

} // namespace vscanner::test
