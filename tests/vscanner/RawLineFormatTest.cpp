// The raw line formats against the reference decoders of the host's tables.
#include "ReferenceDecoder.h"
#include "vscanner/RawLineFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vscanner::test {
namespace {

// --- the truth ------------------------------------------------------------------------------

// A level per plane, side and sensor position that differs from its neighbours.
unsigned Truth(int plane, int side, int u) { return static_cast<unsigned>((u * 37 + side * 1709 + plane * 1301 + 17) % 4096); }

// Lays the true levels out in the order Pack takes them: plane outermost, then side, then sensor
// position. Position u of side s in plane p therefore sits at (p * sides + s) * width + u.
std::vector<std::uint16_t> Levels(const CRawLineFormat& f)
{
    std::vector<std::uint16_t> lv(f.LevelsPerLine());
    for (int p = 0; p < f.Channels(); ++p) {
        for (int s = 0; s < f.Sides(); ++s) {
            for (int u = 0; u < f.SideWidth(); ++u) {
                lv[(static_cast<std::size_t>(p) * static_cast<std::size_t>(f.Sides()) + static_cast<std::size_t>(s)) *
                       static_cast<std::size_t>(f.SideWidth()) +
                   static_cast<std::size_t>(u)] = static_cast<std::uint16_t>(Truth(p, s, u));
            }
        }
    }
    return lv;
}

// The expected full sensor width, worked out apart from SensorGeometry. Multiplying before
// dividing keeps it exact: layout A at 300 dpi gives 5616 * 300 / 600 = 2808. Each result used
// here divides by 3, which the three-chip walks below rely on.
int SideWidth(SensorLayout layout, int dpi) { return (layout == SensorLayout::A ? 5616 : 5184) * dpi / 600; }

struct FormatCase {
    SensorLayout layout;
    int dpi;
    bool duplex;
    // 8 selects the slot-by-slot check; the other value used, 12, goes through the packed 12-bit
    // decoder.
    int bits;
    int channels;
};

// Builds the trace label that tells a failing case apart, such as "A 600 dpi duplex 8-bit x1".
std::string Name(const FormatCase& c)
{
    return std::string(c.layout == SensorLayout::A ? "A" : "B") + " " + std::to_string(c.dpi) + " dpi " +
           (c.duplex ? "duplex " : "simplex ") + std::to_string(c.bits) + "-bit x" + std::to_string(c.channels);
}

// The full widths used here fill whole 16-bit words at both depths, so no line in this table
// carries padding. Rounding up is exercised by the narrow-window test at the end.
const FormatCase kCases[] = {
    {SensorLayout::A, 600, true, 8, 1},  {SensorLayout::A, 300, true, 8, 1},  {SensorLayout::B, 600, true, 8, 1},
    {SensorLayout::B, 300, true, 8, 1},  {SensorLayout::A, 600, false, 8, 1}, {SensorLayout::B, 300, false, 8, 1},
    {SensorLayout::A, 300, true, 8, 3},  {SensorLayout::A, 600, true, 12, 3}, {SensorLayout::A, 300, true, 12, 3},
    {SensorLayout::B, 600, true, 12, 3}, {SensorLayout::B, 300, true, 12, 1}, {SensorLayout::A, 300, false, 12, 3},
    {SensorLayout::B, 600, false, 12, 1},
};

// Packs known levels into a raw line, decodes it the way the host would, and compares each kept
// pixel with the level of the position it should come from. Dropped positions are not looked at
// here.
TEST(VirtualScannerLineFormat, TheHostsTablesGiveBackTheTruthOnEveryKeptPixel)
{
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(Name(c));
        const int w = SideWidth(c.layout, c.dpi);
        const int sides = c.duplex ? 2 : 1;
        const SensorGeometry g = SensorGeometry::For(c.layout, c.dpi);
        const CRawLineFormat f(g, w, c.duplex, c.bits, c.channels);
        // The host's bytes per line.
        const std::size_t expectBpl = static_cast<std::size_t>(c.channels) *
                                      ((static_cast<std::size_t>(sides * c.bits * w) + 15) / 16 * 16 / 8);
        ASSERT_EQ(f.BytesPerLine(), expectBpl);
        const auto levels = Levels(f);
        // The buffer starts at a non-zero filler, so bytes that Pack leaves alone do not pass for
        // blanked positions.
        std::vector<std::uint8_t> raw(f.BytesPerLine(), 0xEE);
        f.Pack(levels.data(), raw.data());
        const std::size_t planeBytes = raw.size() / static_cast<std::size_t>(c.channels);

        for (int plane = 0; plane < c.channels; ++plane) {
            // Planes follow one another whole within the line, each rounded up to 16 bits on its
            // own, so plane n starts at n * planeBytes.
            const std::uint8_t* line = raw.data() + static_cast<std::size_t>(plane) * planeBytes;
            if (c.bits == 8) {
                // Which sensor position each slot carries: the 12-bit host's group table names
                // the chip of each slot, read from the chip's end.
                const int t = w / 3;
                // Indexed by slot within one readout. The front's slots 2, 4 and 5 carry chips 1,
                // 2 and 0; the back's slots 0, 1 and 3 carry chips 2, 0 and 1.
                const int chipOfSlot[6] = {2, 0, 1, 1, 2, 0};
                const bool frontSlot[6] = {false, false, true, false, true, true};
                std::vector<int> tags;
                std::vector<std::uint8_t> bytes;
                std::size_t at = 0;
                for (int r = 0; r < t; ++r) {
                    for (int o = 0; o < 6; ++o) {
                        // A simplex line leaves the back's slots out altogether. The read index
                        // must not advance for them, so a readout takes three bytes instead of
                        // six.
                        if (!c.duplex && !frontSlot[o]) {
                            continue;
                        }
                        const int side = frontSlot[o] ? 0 : 1;
                        // The tag is the position's number across both sides. With w = 5616 and t
                        // = 1872, slot 0 of readout 0 is the back's chip 2: 5616 + 3744 + 1871 =
                        // 11231, the very last position.
                        tags.push_back(side * w + chipOfSlot[o] * t + t - 1 - r);
                        bytes.push_back(line[at++]);
                    }
                }
                const auto image = Decode8(bytes, c.layout, c.dpi, c.duplex, w);
                // Tags take the same walk as the bytes, so where[side][j] names the sensor
                // position behind pixel j without a second copy of the host's tables.
                const auto where = Decode8(tags, c.layout, c.dpi, c.duplex, w);
                for (int side = 0; side < sides; ++side) {
                    const auto& img = image[static_cast<std::size_t>(side)];
                    const auto& pos = where[static_cast<std::size_t>(side)];
                    ASSERT_EQ(img.size(), static_cast<std::size_t>(c.dpi == 600 ? 5104 : 2552));
                    int wrong = 0;
                    for (std::size_t j = 0; j < img.size(); ++j) {
                        // The modulo drops the side from the tag, but Truth gets the side the
                        // pixel was decoded to. Swapped sides still fail, since their levels lie
                        // 1709 apart.
                        const int u = pos[j] % w;
                        // An 8-bit line carries the top eight of the twelve bits. Neighbours
                        // differ by 37 steps, more than two 8-bit levels, so a shift by one
                        // position still shows. Only the first four mismatches are printed, while
                        // the count runs on.
                        if (img[j] != Truth(plane, side, u) >> 4 && ++wrong < 5) {
                            ADD_FAILURE() << "plane " << plane << " side " << side << " pixel " << j;
                        }
                    }
                    EXPECT_EQ(wrong, 0);
                }
            } else {
                // Only duplex lines have their samples redistributed on the wire; the decoder has
                // to undo that before positions can be compared.
                const bool redistribute = c.duplex;
                const auto profile = Unpack12(line, sides * w, redistribute);
                const auto kept = KeptPositions(c.layout, c.dpi, w, sides);
                ASSERT_EQ(kept.size(), static_cast<std::size_t>(sides) * (c.dpi == 600 ? 5104u : 2552u));
                int wrong = 0;
                for (int x : kept) {
                    // The profile holds the front's w positions and then the back's, so the
                    // quotient is the side and the remainder the position on it.
                    const int side = x / w, u = x % w;
                    if (profile[static_cast<std::size_t>(x)] != Truth(plane, side, u) && ++wrong < 5) {
                        ADD_FAILURE() << "plane " << plane << " position " << x;
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// Checks the geometry's kept flags against the union of what the two host decoders use, then
// checks that Pack blanks exactly the remaining positions.
TEST(VirtualScannerLineFormat, PositionsNeitherHostKeepsReadZeroAndEveryOtherCarriesSignal)
{
    for (SensorLayout layout : {SensorLayout::A, SensorLayout::B}) {
        for (int dpi : {300, 600}) {
            SCOPED_TRACE(std::string(layout == SensorLayout::A ? "A " : "B ") + std::to_string(dpi));
            const int w = SideWidth(layout, dpi);
            const SensorGeometry g = SensorGeometry::For(layout, dpi);
            // Kept by the 12-bit host: the gap table.
            std::vector<bool> keep12(static_cast<std::size_t>(w), false);
            for (int x : KeptPositions(layout, dpi, w, 1)) {
                keep12[static_cast<std::size_t>(x)] = true;
            }
            // Kept by the 8-bit host: tags through its walk.
            const int t = w / 3;
            const int chipOfSlot[6] = {2, 0, 1, 1, 2, 0};
            std::vector<int> tags;
            for (int r = 0; r < t; ++r) {
                for (int o = 0; o < 6; ++o) {
                    // Both sides get plain positions without a side offset, because only the
                    // front's result is used below. Each tag thus stays under w and is a valid
                    // index into keep8.
                    tags.push_back(chipOfSlot[o] * t + t - 1 - r);
                }
            }
            std::vector<bool> keep8(static_cast<std::size_t>(w), false);
            const auto decoded = Decode8(tags, layout, dpi, true, w);
            for (int u : decoded[0]) {
                keep8[static_cast<std::size_t>(u)] = true;
            }
            int differ = 0;
            for (int u = 0; u < w; ++u) {
                const bool either = keep8[static_cast<std::size_t>(u)] || keep12[static_cast<std::size_t>(u)];
                EXPECT_EQ(g.kept[static_cast<std::size_t>(u)] != 0, either) << u;
                // Counts a position kept by just one of the hosts, whichever it is, so 28 dropped
                // by each add up to 56.
                differ += keep8[static_cast<std::size_t>(u)] != keep12[static_cast<std::size_t>(u)] ? 1 : 0;
            }
            // The two hosts agree on layout A; on layout B each drops 28 positions (600 dpi)
            // at a chip join that the other keeps.
            EXPECT_EQ(differ, layout == SensorLayout::A ? 0 : (dpi == 600 ? 56 : 28));

            // On the wire: a line of all-bright levels reads 0 exactly where neither keeps.
            const CRawLineFormat f(g, w, false, 12, 1);
            // 4000 fits in twelve bits and is not zero, so a zero read back can only come from
            // blanking.
            std::vector<std::uint16_t> bright(f.LevelsPerLine(), 4000);
            std::vector<std::uint8_t> raw(f.BytesPerLine());
            f.Pack(bright.data(), raw.data());
            const auto profile = Unpack12(raw.data(), w, false);
            for (int u = 0; u < w; ++u) {
                ASSERT_EQ(profile[static_cast<std::size_t>(u)], g.kept[static_cast<std::size_t>(u)] ? 4000u : 0u) << u;
            }
        }
    }
}

TEST(VirtualScannerLineFormat, NarrowWindowsAndOtherResolutionsKeepTheHostsLineLength)
{
    // The sensor delivers 100..600 dpi; the line is as long as the host computes it.
    for (int dpi : {100, 150, 200, 400}) {
        const SensorGeometry g = SensorGeometry::For(SensorLayout::A, dpi);
        EXPECT_EQ(g.sideWidth, 5616 * dpi / 600);
        for (int bits : {8, 12}) {
            // Seven positions fewer make the width odd, so a 12-bit duplex line ends half way
            // through a word. At 100 dpi, 929 positions need 22296 bits, or 1393.5 words, which
            // round up to 1394 words and 2788 bytes.
            const CRawLineFormat f(g, g.sideWidth - 7, true, bits, 1);
            EXPECT_EQ(f.BytesPerLine(), (static_cast<std::size_t>(2 * bits * (g.sideWidth - 7)) + 15) / 16 * 2);
            std::vector<std::uint16_t> lv(f.LevelsPerLine(), 123);
            std::vector<std::uint8_t> raw(f.BytesPerLine(), 0xEE);
            f.Pack(lv.data(), raw.data());
            // A level of 123 is 0x07B and has no E digit, so a surviving 0xEE is a byte Pack never
            // wrote. This covers the padding at the end of the line too.
            EXPECT_EQ(std::count(raw.begin(), raw.end(), std::uint8_t{0xEE}), 0);
        }
    }
}

} // namespace
} // namespace vscanner::test
