#include "cdb/CDB_AdjustData.h"

namespace {
const std::uint8_t kTemplate[CCDB_AdjustData::kSize] = {};

// Per side: where the three gains, offsets and LED values sit in the page, and which bytes
// of the current front-end block they belong to.
struct Side {
    std::size_t gain, offset, led;
    int feFirst;
};
constexpr Side kSides[2] = {{0, 4, 8, 3}, {20, 24, 28, 6}};
} // namespace

CCDB_AdjustData::CCDB_AdjustData() : CPageData(kTemplate, sizeof kTemplate) {}

void CCDB_AdjustData::Store(const FrontEndBlocks& gain, const FrontEndBlocks& offset, const LedBlocks& led)
{
    for (int s = 0; s < 2; ++s) {
        const Side& d = kSides[s];
        for (int c = 0; c < 3; ++c) {
            SetByte(d.gain + c, gain[feblock::kCurrent][d.feFirst + c]);
            SetByte(d.offset + c, offset[feblock::kCurrent][d.feFirst + c]);
            SetWord(d.led + 2 * c, led[ledblock::kCurrent][s][c]);
        }
    }
}

void CCDB_AdjustData::Load(FrontEndBlocks& gain, FrontEndBlocks& offset, LedBlocks& led) const
{
    for (int s = 0; s < 2; ++s) {
        const Side& d = kSides[s];
        for (int c = 0; c < 3; ++c) {
            gain[feblock::kCurrent][d.feFirst + c] = GetByte(d.gain + c);
            offset[feblock::kCurrent][d.feFirst + c] = GetByte(d.offset + c);
            led[ledblock::kCurrent][s][c] = GetWord(d.led + 2 * c);
        }
    }
}
