/*
 * Puts the samples of a plane-line from sensor order into pixel order, and closes up the pixels
 * that the sensor layout leaves inactive. GapTable picks the steps that RemoveGaps applies; they
 * count pixels in profile order, so redistribution has to come first.
 */
#include "pipeline/LineAverageLayout.h"

#include <algorithm>
#include <vector>

namespace lineaverage {

namespace {

enum Side : std::uint8_t { kFront = 0, kBack = 1 };

struct ChipPlace {
    Side side;
    std::uint8_t chip; // 0..2 from the side's first pixel
};

// Sample g of each six-sample group.
constexpr ChipPlace kGroup[6] = {
    {kBack, 2}, {kBack, 0}, {kFront, 1}, {kBack, 1}, {kFront, 2}, {kFront, 0},
};

// The numbers of a table add up to the width of one part: 22 + 1850 + 468 + 3254 + 22 = 5616 here,
// of which 5104 are kept. RemoveGaps relies on that sum to reach the start of the next part.
constexpr GapStep kLayoutA600[] = {{0, 22}, {1850, 468}, {3254, 22}};
constexpr GapStep kLayoutA300[] = {{0, 11}, {925, 234}, {1627, 11}};
constexpr GapStep kLayoutB600[] = {{0, 26}, {1702, 0}, {1728, 0}, {1674, 54}};
constexpr GapStep kLayoutB300[] = {{0, 13}, {851, 0}, {864, 0}, {837, 27}};

struct GapTableRow {
    bool layoutB;
    int xResolution;
    std::span<const GapStep> steps;
};

constexpr GapTableRow kGapTables[] = {
    {false, 600, kLayoutA600},
    {false, 300, kLayoutA300},
    {true, 600, kLayoutB600},
    {true, 300, kLayoutB300},
};

} // namespace

void RedistributeChips(const std::uint32_t* wire, std::size_t planeSamples, std::uint32_t* out)
{
    const std::size_t chip = planeSamples / 6;
    const std::size_t side = planeSamples / 2;
    std::fill(out, out + planeSamples, 0u);
    // With 12 samples, chip is 2 and side is 6: g = 0 is back chip 2, so wire[0] goes to out[11]
    // and wire[6] to out[10].
    for (std::size_t g = 0; g < 6; ++g) {
        // The chip's last pixel; the group index counts down from it.
        std::uint32_t* last = out + kGroup[g].side * side + (kGroup[g].chip + 1u) * chip - 1;
        const std::uint32_t* in = wire + g;
        for (std::size_t i = 0; i < chip; ++i)
            *(last - i) = in[6 * i];
    }
}

std::span<const GapStep> GapTable(bool layoutB, int xResolution)
{
    for (const GapTableRow& row : kGapTables)
        if (row.layoutB == layoutB && row.xResolution == xResolution)
            return row.steps;
    return {};
}

void RemoveGaps(CSumBuf& profile, std::span<const GapStep> table, std::size_t parts)
{
    std::vector<std::uint32_t>& v = profile.Values();
    const std::size_t n = v.size();
    std::size_t read = 0, write = 0;
    // Moves kept pixels down over the removed ones (the write place never passes the read place).
    const auto keepRun = [&](std::size_t count) {
        if (write != read)
            std::copy(v.begin() + static_cast<std::ptrdiff_t>(read), v.begin() + static_cast<std::ptrdiff_t>(read + count),
                      v.begin() + static_cast<std::ptrdiff_t>(write));
        read += count;
        write += count;
    };
    for (std::size_t part = 0; part < parts; ++part) {
        for (const GapStep& step : table) {
            // Clamping to n - read makes a profile shorter than its parts end at its last pixel
            // instead of being read beyond it.
            keepRun(std::min<std::size_t>(step.skip, n - read));
            read += std::min<std::size_t>(step.remove, n - read);
        }
    }
    // What lies past the parts stays behind them.
    keepRun(n - read);
    v.resize(write);
}

} // namespace lineaverage
