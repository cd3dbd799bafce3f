#pragma once

#include <cstdint>

// The light-source and analog front-end tables of the setting record, as the adjustment
// pages read and fill them:
//   gain/offset[m][j]: block m (0 current, 1 colour, 2 gray, 3 red dropout, 4 green
//     dropout, 5 blue dropout, 6 red emphasis, 7 emboss), byte j (0..2 front-end channels,
//     3..5 front red/green/blue, 6..8 back red/green/blue);
//   led[m][s][i]: block m (0 colour, 1 current, 2 gray, 3 spare, 4 red dropout, 5 green
//     dropout, 6 blue dropout, 7 red emphasis, 8 emboss), side s (0 front, 1 back), value i
//     (0..2 red/green/blue, 3..5 second red/green/blue, 6 the LED array value, low byte used).
using FrontEndBlocks = std::uint8_t[8][9];
using LedBlocks = std::uint16_t[9][2][7];

namespace ledblock {
constexpr int kColour = 0, kCurrent = 1, kGray = 2, kSpare = 3, kRedDropout = 4, kGreenDropout = 5,
              kBlueDropout = 6, kRedEmphasis = 7, kEmboss = 8;
constexpr int kFront = 0, kBack = 1;
constexpr int kRed = 0, kGreen = 1, kBlue = 2, kArray = 6;
} // namespace ledblock

namespace feblock {
constexpr int kCurrent = 0, kColour = 1, kGray = 2, kRedDropout = 3, kGreenDropout = 4, kBlueDropout = 5,
              kRedEmphasis = 6, kEmboss = 7;
} // namespace feblock
