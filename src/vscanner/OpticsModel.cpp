/*
 * Fills the per-position tables of a fault-free unit from a seeded generator, so with the same
 * standard library the same seed and layout give the same unit.
 */
#include "vscanner/OpticsModel.h"

#include "vscanner/ModelInfo.h"

#include <cmath>
#include <random>

namespace vscanner {

OpticsTruth OpticsTruth::Healthy(SensorLayout layout, std::uint64_t seed)
{
    const std::size_t n = FullSensorWidth(layout);
    std::mt19937_64 rng(seed ^ 0x6F70746963730001ull);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    OpticsTruth t;
    t.efficiency = {{{0.26f, 0.30f, 0.24f}, {0.25f, 0.29f, 0.23f}}};
    for (std::size_t s = 0; s < 2; ++s) {
        t.dark[s].resize(n);
        t.sensitivity[s].resize(n);
        for (std::size_t c = 0; c < 3; ++c) {
            t.background[s][c].resize(n);
            t.plate[s][c].resize(n);
        }
        // A slow rise and fall along the sensor plus a little pixel-to-pixel spread.
        for (std::size_t x = 0; x < n; ++x) {
            // One full sine period: with 5616 positions the peak of +3 % falls at 1404 and the
            // trough at 4212.
            const float wave = static_cast<float>(std::sin(6.2831853 * static_cast<double>(x) / static_cast<double>(n)));
            // The draws follow a fixed order, so adding, dropping or moving one changes the values
            // after it for a given seed.
            t.dark[s][x] = 40.0f + 3.0f * unit(rng);
            t.sensitivity[s][x] = 1.0f + 0.03f * wave + 0.02f * unit(rng);
            for (std::size_t c = 0; c < 3; ++c) {
                t.background[s][c][x] = 0.45f + 0.01f * unit(rng);
                t.plate[s][c][x] = 0.92f + 0.01f * unit(rng);
            }
        }
    }
    return t;
}

} // namespace vscanner
