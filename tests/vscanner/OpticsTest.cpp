// The front end and optics against their closed forms: the curves the lamp setup's
// gain and offset steps assume, LED light per colour, the gray mean, dark scans, cross-talk.
#include "ReferenceDecoder.h"
#include "ScanHelpers.h"

#include <cmath>
#include <string>

namespace vscanner::test {
namespace {

using H = ScannerHarness;

// Factor for gain step g: about 1.87 at 0, 3.81 at 100 and 13.9 at 250. The divisor stays positive
// for any 8-bit step.
double G(double g) { return (3.0 * g + 656.0) / (351.0 - g); }
// Codes that one offset step takes off before the gain is applied, about 2.56; offset 40 removes
// about 103.
constexpr double kK = 400.0 / 156.0;

// One line of a measurement at 600 dpi, unpacked by the reference decoder: per plane and
// side the kept profile positions with their levels.
struct Measured {
    // [plane][side] -> (position, level)
    std::vector<std::vector<std::vector<std::pair<int, unsigned>>>> planes;
};

// Sets up the window and adjustment values, scans, and sorts the first line's kept levels by plane
// and side. A gray scan fills planes[0] only.
Measured Measure(H& h, std::uint8_t id, int channels, const AdjustValues& v, int dpi = 600)
{
    ScanSetup s;
    s.dpi = dpi;
    s.channels = channels;
    s.lengthLines = 2;
    SetUpScan(h, s, v);
    EXPECT_EQ(StartScan(h, id, true).status, ScsiStatus::Good);
    // One block holds the whole page: three planes of two lines at 600 dpi are 101088 bytes.
    const Page p = ReadPage(h, 0x100000);
    EXPECT_TRUE(p.endedWithIli);
    const int w = 5616 * dpi / 600;
    // 16848 bytes at 600 dpi and 8424 at 300.
    const std::size_t planeBytes = static_cast<std::size_t>(2 * w * 12 / 8);
    Measured m;
    const auto kept = KeptPositions(SensorLayout::A, dpi, w, 2);
    for (int c = 0; c < channels; ++c) {
        const auto profile = Unpack12(p.data.data() + static_cast<std::size_t>(c) * planeBytes, 2 * w, true);
        std::vector<std::vector<std::pair<int, unsigned>>> sides(2);
        for (int x : kept) {
            // At 600 dpi profile position 6000 becomes side 1, position 384. The position is
            // stored with the level because the truth arrays are indexed by it.
            sides[static_cast<std::size_t>(x / w)].push_back({x % w, profile[static_cast<std::size_t>(x)]});
        }
        m.planes.push_back(sides);
    }
    return m;
}

// Noise and cross-talk off, so every level is the closed form.
OpticsTruth Quiet(H& h)
{
    // The changed truth is also returned, so tests compute their expected levels from the same
    // curves that the scanner uses.
    OpticsTruth t = h.scanner->GetOpticsTruth();
    t.noise = false;
    t.crossTalkPlane = 0;
    t.crossTalkSide = 0;
    h.scanner->SetOpticsTruth(t);
    return t;
}

// Clamps to the 12-bit range before rounding, so a negative level becomes 0 and is never converted
// to unsigned.
unsigned Closed(double level) { return static_cast<unsigned>(std::lround(std::clamp(level, 0.0, 4095.0))); }

TEST(VirtualScannerOptics, LitLevelsFollowTheFrontEndCurvesPerSideAndColour)
{
    H h;
    const OpticsTruth t = Quiet(h);

    struct Case {
        std::uint8_t gain, offset;
        std::uint16_t led;
    };
    const Case cases[] = {
        {0, 0, 1000}, {1, 10, 8191}, {35, 10, 3000}, {100, 0, 2000}, {150, 40, 500},
        {200, 255, 4000},  // offset below the dark level: clamped at 0
        {250, 0, 8191},    // far beyond the range: clamped at 4095
        {20, 10, 9000},    // LED values above 8191 act as 8191
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("gain " + std::to_string(c.gain) + " offset " + std::to_string(c.offset) + " LED " + std::to_string(c.led));
        AdjustValues v;
        for (int s = 0; s < 2; ++s) {
            for (int k = 0; k < 3; ++k) {
                // Each side and colour its own values, so a mix-up shows.
                v.gain[s][k] = static_cast<std::uint8_t>(std::min(254, c.gain + 3 * k + s));
                // Without the cap, offset 255 + 1 would wrap to 0 in the byte. The gain is capped
                // likewise: 250 + 6 + 1 would be 257 and becomes 254.
                v.offset[s][k] = static_cast<std::uint8_t>(std::min(255, c.offset + k));
                // Case 3000 gives blue on the back 3000 - 200 - 7 = 2793. The colour step is left
                // out for values up to 1000, so the 500 case stays near 500.
                v.led[s][k] = static_cast<std::uint16_t>(c.led - 100 * k * (c.led > 1000 ? 1 : 0) - 7 * s);
            }
        }
        const Measured m = Measure(h, 0xFE, 3, v);
        int wrong = 0;
        for (int k = 0; k < 3; ++k) {
            for (int s = 0; s < 2; ++s) {
                // Mirrors the device's limit; in the 9000 case even the smallest value, 8793, is
                // above it.
                const double led = std::min<int>(v.led[s][k], 8191);
                for (const auto& [u, level] : m.planes[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)]) {
                    const auto x = static_cast<std::size_t>(u);
                    // Dark level plus light, less the offset, all multiplied by the gain. The
                    // light is the product of background reflectance, LED value, LED efficiency
                    // and pixel sensitivity.
                    const double expect =
                        G(v.gain[s][k]) * (t.dark[static_cast<std::size_t>(s)][x] +
                                           t.background[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)][x] * led *
                                               t.efficiency[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] *
                                               t.sensitivity[static_cast<std::size_t>(s)][x] -
                                           kK * v.offset[s][k]);
                    // Single precision in the device: at most one code from the rounding.
                    if (std::abs(static_cast<int>(level) - static_cast<int>(Closed(expect))) > 1 && ++wrong < 4) {
                        // Only the first three mismatches of a case are printed, but wrong counts
                        // them all for the check after the loops.
                        ADD_FAILURE() << "colour " << k << " side " << s << " position " << u << ": " << level << " vs " << expect;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(VirtualScannerOptics, DarkScansGrayMeansAnd8BitSamples)
{
    H h;
    const OpticsTruth t = Quiet(h);
    AdjustValues v;
    // Only the front gets its own values here, so the dark and gray comparisons below look at side
    // 0 alone.
    v.gain[0][0] = 30, v.gain[0][1] = 60, v.gain[0][2] = 90;
    v.offset[0][0] = 3, v.offset[0][1] = 6, v.offset[0][2] = 12;
    v.led[0][0] = 1000, v.led[0][1] = 2000, v.led[0][2] = 6000;

    // Dark: every LED off whatever the page says.
    const Measured dark = Measure(h, 0xFF, 3, v);
    for (int k = 0; k < 3; ++k) {
        for (const auto& [u, level] : dark.planes[static_cast<std::size_t>(k)][0]) {
            // There is no light term, although the LED values are 1000 to 6000: a dark scan must
            // ignore them. Gain and offset still act per colour.
            const double expect = G(v.gain[0][k]) * (t.dark[0][static_cast<std::size_t>(u)] - kK * v.offset[0][k]);
            ASSERT_LE(std::abs(static_cast<int>(level) - static_cast<int>(Closed(expect))), 1) << k << " " << u;
        }
    }
    // Gray: the mean of the three LEDs, efficiencies, gains and offsets.
    const Measured gray = Measure(h, 0xFE, 1, v);
    // Gain step 60, offset 7 and LED 3000. The steps are averaged before the curve is applied:
    // G(60) is about 2.87, while the mean of the three factors would be about 2.92.
    const double g = (30 + 60 + 90) / 3.0, off = (3 + 6 + 12) / 3.0, led = (1000 + 2000 + 6000) / 3.0;
    const double eff = (t.efficiency[0][0] + t.efficiency[0][1] + t.efficiency[0][2]) / 3.0;
    for (const auto& [u, level] : gray.planes[0][0]) {
        const auto x = static_cast<std::size_t>(u);
        const double bg = (t.background[0][0][x] + t.background[0][1][x] + t.background[0][2][x]) / 3.0;
        const double expect = G(g) * (t.dark[0][x] + bg * led * eff * t.sensitivity[0][x] - kK * off);
        ASSERT_LE(std::abs(static_cast<int>(level) - static_cast<int>(Closed(expect))), 1) << u;
    }
    // 8-bit samples are the 12-bit level >> 4: the same lit scan in both depths.
    ScanSetup s12;
    s12.dpi = 600;
    s12.lengthLines = 1;
    // Only the depth differs between the two setups, and with the noise off the two scans can be
    // compared sample by sample.
    ScanSetup s8 = s12;
    s8.bits = 8;
    SetUpScan(h, s12, v);
    ASSERT_EQ(StartScan(h, 0xFE, true).status, ScsiStatus::Good);
    const Page p12 = ReadPage(h, 0x100000);
    SetUpScan(h, s8, v);
    ASSERT_EQ(StartScan(h, 0xFE, true).status, ScsiStatus::Good);
    const Page p8 = ReadPage(h, 0x100000);
    const auto profile = Unpack12(p12.data.data(), 2 * 5616, true);
    // The 8-bit data interleaves six slots, three sensor chips of 1872 pixels on each side. These
    // two tables give the chip and the side behind each slot.
    const int chipOfSlot[6] = {2, 0, 1, 1, 2, 0};
    const bool front[6] = {false, false, true, false, true, true};
    ASSERT_EQ(p8.data.size(), 6u * 1872u);
    for (int r = 0; r < 1872; ++r) {
        for (int o = 0; o < 6; ++o) {
            // Each chip is read from its far end. For r = 0, slot 2 is front position 1872 + 1871
            // = 3743, and slot 0 is 5616 + 3744 + 1871 = 11231, the last of the line.
            const int x = (front[o] ? 0 : 5616) + chipOfSlot[o] * 1872 + 1871 - r;
            ASSERT_EQ(p8.data[static_cast<std::size_t>(6 * r + o)], profile[static_cast<std::size_t>(x)] >> 4) << r << " " << o;
        }
    }
}

TEST(VirtualScannerOptics, TwoTargetsCompareByTheirReflectanceAlone)
{
    // Plate against path, and a white sheet at the measuring position against the path:
    // dark-corrected levels divide to the reflectance ratio; sensitivity and cross-talk cancel.
    H h;
    // Only the noise is turned off; the cross-talk stays on, since the test is to show that it
    // cancels.
    h.scanner->SetNoise(false);
    const OpticsTruth t = h.scanner->GetOpticsTruth();
    AdjustValues v;
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 3; ++k) {
            // Step 0 is the smallest gain factor, and with offset 0 nothing is subtracted. A level
            // clamped at either end would spoil the ratios.
            v.gain[s][k] = 0;
            v.offset[s][k] = 0;
        }
    }
    const Measured dark = Measure(h, 0xFF, 3, v);
    const Measured path = Measure(h, 0xFE, 3, v);
    h.scanner->SetWhitePlate(true);
    const Measured plate = Measure(h, 0xFE, 3, v);
    // The plate must be away before the sheet is measured, or the two targets would mix.
    h.scanner->SetWhitePlate(false);
    h.scanner->SetSheetsOnTray(1);
    ASSERT_EQ(h.Run(H::Cdb10(0x31, 0, 0, 5)).status, ScsiStatus::Good);
    const Measured sheet = Measure(h, 0xFD, 3, v);
    // The sheet is centred: (5616 - 4960) / 2 = 328, so it covers positions 328 to 5287. Only
    // these are compared with its reflectance.
    const int sheetLeft = (5616 - 4960) / 2;
    for (int k = 0; k < 3; ++k) {
        for (int s = 0; s < 2; ++s) {
            const auto ks = static_cast<std::size_t>(k), ss = static_cast<std::size_t>(s);
            for (std::size_t i = 0; i < dark.planes[ks][ss].size(); ++i) {
                // Index i means the same sensor position in all four measurements, because each
                // keeps the same list of positions.
                const auto [u, d] = dark.planes[ks][ss][i];
                const auto x = static_cast<std::size_t>(u);
                const double reference = static_cast<double>(path.planes[ks][ss][i].second) - d;
                const double r1 = (static_cast<double>(plate.planes[ks][ss][i].second) - d) / reference;
                EXPECT_NEAR(r1, t.plate[ss][ks][x] / t.background[ss][ks][x], 0.005) << k << " " << s << " " << u;
                if (u >= sheetLeft && u < sheetLeft + 4960) {
                    const double r2 = (static_cast<double>(sheet.planes[ks][ss][i].second) - d) / reference;
                    // 0.9 is the reflectance of the white sheet.
                    EXPECT_NEAR(r2, 0.9 / t.background[ss][ks][x], 0.005) << k << " " << s << " " << u;
                }
            }
        }
    }
}

TEST(VirtualScannerOptics, NoiseIsSmallCentredAndNewOnEveryScan)
{
    H h;
    // The first scan must be free of noise, as it is the reference for the two noisy ones.
    Quiet(h);
    const AdjustValues v;
    const Measured exact = Measure(h, 0xFE, 1, v);
    h.scanner->SetNoise(true);
    const Measured first = Measure(h, 0xFE, 1, v);
    const Measured second = Measure(h, 0xFE, 1, v);
    long sum = 0, count = 0, changed = 0, differ = 0;
    for (int s = 0; s < 2; ++s) {
        const auto& e = exact.planes[0][static_cast<std::size_t>(s)];
        const auto& a = first.planes[0][static_cast<std::size_t>(s)];
        const auto& b = second.planes[0][static_cast<std::size_t>(s)];
        for (std::size_t i = 0; i < e.size(); ++i) {
            const int d = static_cast<int>(a[i].second) - static_cast<int>(e[i].second);
            // No sample may move by more than 3 codes; the sums below then check that the noise is
            // there at all and has no bias.
            ASSERT_LE(std::abs(d), 3);
            sum += d;
            ++count;
            changed += d != 0 ? 1 : 0;
            // Compares the two noisy scans with each other, which would find a noise pattern
            // repeated from scan to scan.
            differ += a[i].second != b[i].second ? 1 : 0;
        }
    }
    EXPECT_GT(changed, count / 2);
    EXPECT_GT(differ, count / 2);
    // The average deviation must stay within a tenth of a code, so averaging many samples comes
    // back to the exact level.
    EXPECT_LT(std::abs(static_cast<double>(sum) / static_cast<double>(count)), 0.1);
}

TEST(VirtualScannerOptics, AHealthyUnitPassesTheLevelChecksWithMargin)
{
    H h;
    const OpticsTruth t = h.scanner->GetOpticsTruth();
    // Dark level before gain: at least 32 codes on every position.
    for (int s = 0; s < 2; ++s) {
        for (float d : t.dark[static_cast<std::size_t>(s)]) {
            ASSERT_GE(d, 32.0f);
        }
    }
    // The sensor connection check: gains 100, offsets 0, one side's LEDs at 8191, 300 dpi.
    for (int side = 0; side < 2; ++side) {
        AdjustValues v;
        for (int s = 0; s < 2; ++s) {
            for (int k = 0; k < 3; ++k) {
                v.gain[s][k] = 100;
                v.offset[s][k] = 0;
                // The side under test gets full light and the other only 100, so a mix-up of the
                // sides would show as a level that is too low.
                v.led[s][k] = s == side ? 8191 : 100;
            }
        }
        const Measured m = Measure(h, 0xFE, 3, v, 300);
        // Starts at the top of the 12-bit range and ends as the weakest pixel over all three
        // colours of the lit side.
        unsigned lowest = 4095;
        for (int k = 0; k < 3; ++k) {
            for (const auto& [u, level] : m.planes[static_cast<std::size_t>(k)][static_cast<std::size_t>(side)]) {
                lowest = std::min(lowest, level);
            }
        }
        EXPECT_GE(lowest, 1200u + 200u) << side;  // the check's minimum, with margin
    }
    // Cross-talk: one LED lit; every other plane of both sides stays within 5 % of its level.
    h.scanner->SetNoise(false);
    AdjustValues v;
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 3; ++k) {
            v.gain[s][k] = 60;
            v.offset[s][k] = 14;
            v.led[s][k] = 0;
        }
    }
    // A lit scan with all LEDs at 0 gives the base levels for the same gains and offsets.
    const Measured darkLevels = Measure(h, 0xFE, 3, v);
    v.led[0][1] = 6000;  // front green alone
    const Measured lit = Measure(h, 0xFE, 3, v);
    const auto& green = lit.planes[1][0];
    for (int k = 0; k < 3; ++k) {
        for (int s = 0; s < 2; ++s) {
            // This is the lit plane itself; the other five are held to the limit.
            if (k == 1 && s == 0) {
                continue;
            }
            const auto& plane = lit.planes[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)];
            const auto& base = darkLevels.planes[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)];
            for (std::size_t i = 0; i < plane.size(); i += 97) {
                const double litLevel = static_cast<double>(green[i].second) - base[i].second;
                const double leak = static_cast<double>(plane[i].second) - base[i].second;
                ASSERT_GE(leak, 0.0);
                // The extra code allows for rounding: a lit level of 1000 permits a leak of 51.
                ASSERT_LE(leak, 0.05 * litLevel + 1) << k << " " << s << " " << i;
            }
        }
    }
}

} // namespace
} // namespace vscanner::test
