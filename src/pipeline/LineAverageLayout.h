#pragma once

#include "pipeline/core/SumBuf.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Where the samples of a 12-bit measurement line belong in the line-average profile, and
// which of them the sensor does not deliver.
namespace lineaverage {

// One plane of a duplex feeder line comes as groups of six samples, one from each sensor
// chip, every chip read from its last pixel backwards. `wire` holds the plane's samples in
// line order (or sums of them); `out` gets them per pixel, the front side's then the back
// side's (planeSamples / 2 each). Pixels that no group reaches (a width that is not a
// multiple of three) are 0.
void RedistributeChips(const std::uint32_t* wire, std::size_t planeSamples, std::uint32_t* out);

// From a part's first pixel: skip so many pixels, remove so many.
struct GapStep {
    std::uint32_t skip;
    std::uint32_t remove;
};

// The inactive pixels of one side, by sensor layout and horizontal resolution; empty for a
// resolution the tables do not cover.
std::span<const GapStep> GapTable(bool layoutB, int xResolution);

// Removes the table's pixels from each of `parts` consecutive parts of the profile (sides and
// planes in profile order); the parts stay contiguous.
void RemoveGaps(CSumBuf& profile, std::span<const GapStep> table, std::size_t parts);

} // namespace lineaverage
