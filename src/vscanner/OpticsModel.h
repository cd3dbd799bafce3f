#pragma once

#include "vscanner/ScannerConfig.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace vscanner {

// The optical and analog truth of one unit: what the adjustments are meant to find.
// Per-position values are given at the sensor's 600-dpi positions of each side; a pixel at a
// lower resolution takes the values of the first 600-dpi position it covers.
//
// The level of one sample (12-bit code) is
//     G(g) * (dark(x) + reflectance(x) * light * sensitivity(x) - k * offset) + noise,
// G(g) = (3g + 656) / (351 - g), k = 400 / 156, clamped to 0..4095; light is the LED value
// times the colour's efficiency on that side. A colour plane is lit by its own LED; the
// other LEDs of the side reach it by the plane cross-talk, the other side's LEDs (in duplex
// scans) by the side cross-talk: fractions of their light, reflected by the same target. A gray plane uses the mean of the side's three
// LEDs, efficiencies, gains and offsets.
struct OpticsTruth {
    std::array<std::vector<float>, 2> dark;          // codes before gain
    std::array<std::vector<float>, 2> sensitivity;   // around 1
    std::array<std::array<float, 3>, 2> efficiency{};  // codes per LED step at reflectance 1
    // What lies under the sensor without a sheet: the path's background, or the white plate.
    std::array<std::array<std::vector<float>, 3>, 2> background;
    std::array<std::array<std::vector<float>, 3>, 2> plate;
    float crossTalkPlane = 0.01f;
    float crossTalkSide = 0.005f;
    bool noise = true;

    // Faults.
    std::array<std::set<int>, 2> deadPixels;  // read 0 whatever the light (600-dpi positions)
    std::array<std::set<int>, 2> hotPixels;   // read 4095
    std::array<bool, 2> darkSide{};           // the side's LEDs give no light
    std::array<std::optional<std::uint16_t>, 2> stuckLevel;  // every sample of the side reads this

    // A healthy unit of this layout with small per-pixel variation drawn from the seed:
    // dark 36..44 codes before gain, sensitivity 0.94..1.06.
    static OpticsTruth Healthy(SensorLayout layout, std::uint64_t seed);
    std::size_t Positions() const { return dark[0].size(); }
};

// The front end's response curves.
inline double FrontEndGain(double g) { return (3.0 * g + 656.0) / (351.0 - g); }
inline constexpr double kOffsetStep = 400.0 / 156.0;

} // namespace vscanner
