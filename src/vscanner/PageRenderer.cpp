/*
 * Produces the scanner's raw output lines by simulating light, sheet and sensor. The constructor
 * does the work that is the same for every line: for each colour plane it reduces the optics, LED,
 * gain and offset values to three coefficients per sample, in wire order, and it prepares a noise
 * table. RenderLine asks CoverOf how much of the line is covered and how bright that part is,
 * combines this with the coefficients, adds noise and packs the plane. Lines can be drawn in any
 * order, but calls share work buffers and must not overlap.
 */
#include "vscanner/PageRenderer.h"

#include "vscanner/ModelInfo.h"

#include <algorithm>
#include <cmath>

namespace vscanner {

namespace {

// Scrambles a key so that neighbouring keys give unrelated bits. Every step can be undone, so
// different keys never give the same result.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

float Mean3(const std::array<float, 3>& v) { return (v[0] + v[1] + v[2]) / 3.0f; }

} // namespace

CPageRenderer::CPageRenderer(const ScanSnapshot& snap, SensorLayout layout, const OpticsTruth& truth,
                             const UnitErrors& errors, const SensorScene& scene, std::uint64_t seed)
    : m_snap(snap),
      m_geometry(SensorGeometry::For(layout, snap.windows[0].xResolution)),
      m_format(m_geometry, snap.windows[0].WidthPixels(), snap.duplex, snap.windows[0].bitsPerSample,
               snap.windows[0].channels, snap.windows[0].source == 0x10),
      m_scene(scene),
      m_noiseKey(Mix(seed ^ Mix(snap.number))),
      m_noise(truth.noise)
{
    if (snap.kind == ScanKind::Page) {
        m_page.emplace(snap, errors, scene.sheet ? scene.sheet->length : 0);
        m_lines = m_page->Lines();
    } else {
        m_lines = snap.windows[0].LengthLines();
    }

    const int sides = m_format.Sides();
    const int planes = m_format.Channels();
    const int width = m_format.SideWidth();
    const int positions = static_cast<int>(truth.Positions());
    const bool lightsOff = snap.kind == ScanKind::Dark;
    const bool gray = planes == 1;
    const Sheet* sheet = scene.sheet ? &*scene.sheet : nullptr;
    // The sheet is centred on the sensor: 5616 positions and a width of 5100 leave 258 on the
    // left.
    const int sheetLeft = sheet ? (positions - sheet->width) / 2 : 0;
    const auto& sources = m_format.Sources();
    m_wire.assign(sources.size(), 0);

    for (int plane = 0; plane < planes; ++plane) {
        const auto p = static_cast<std::size_t>(plane);
        // The terms by position first (side after side), then in wire order.
        const std::size_t count = static_cast<std::size_t>(sides) * static_cast<std::size_t>(width);
        // With share f of its line on a sheet of reflectance r, a sample reads a + b * ((1 - f) *
        // bg + f * r * pat). Split up, this is base = a + b * bg, plus f * r times s1 = b * pat,
        // minus f times s2 = b * bg. Only f and r change from line to line, so the rest is worked
        // out once here.
        std::vector<float> base(count, 0.0f), s1(count, 0.0f), s2(count, 0.0f), noise(count, 0.0f);
        for (int side = 0; side < sides; ++side) {
            const FrontEndSide& fe = snap.frontEnd[static_cast<std::size_t>(side)];
            const auto s = static_cast<std::size_t>(side);
            const auto other = static_cast<std::size_t>(1 - side);
            // Light of each LED of a side: LED value times the colour's efficiency.
            auto light = [&](std::size_t sd, std::size_t c) -> double {
                if (lightsOff || truth.darkSide[sd]) {
                    return 0.0;
                }
                return static_cast<double>(snap.frontEnd[sd].led[c]) * truth.efficiency[sd][c];
            };
            double leak = 0;
            if (snap.duplex) {
                for (std::size_t c = 0; c < 3; ++c) {
                    leak += light(other, c);
                }
                leak *= truth.crossTalkSide;
            }
            double lit = 0, gain = 0, offset = 0;
            if (gray) {
                // LED values and efficiencies are averaged separately and then multiplied: LEDs
                // 90, 0, 0 with efficiencies 0.26, 0.30, 0.24 give 30 * 0.267 = 8.
                double ledMean = 0, effMean = 0;
                for (std::size_t c = 0; c < 3; ++c) {
                    ledMean += lightsOff || truth.darkSide[s] ? 0.0 : fe.led[c] / 3.0;
                    effMean += truth.efficiency[s][c] / 3.0;
                    gain += fe.gain[c] / 3.0;
                    offset += fe.offset[c] / 3.0;
                }
                lit = ledMean * effMean;
            } else {
                lit = light(s, p);
                for (std::size_t c = 0; c < 3; ++c) {
                    if (c != p) {
                        lit += truth.crossTalkPlane * light(s, c);
                    }
                }
                gain = fe.gain[p];
                offset = fe.offset[p];
            }
            const double g = FrontEndGain(gain);
            const auto& under = scene.plateIn ? truth.plate[s] : truth.background[s];
            for (int u = 0; u < width; ++u) {
                // At 200 dpi pixel 10 reads position 30; the limit holds the last pixels inside
                // the tables.
                const auto x = static_cast<std::size_t>(std::min(u * 600 / m_geometry.resolution, positions - 1));
                const auto i = s * static_cast<std::size_t>(width) + static_cast<std::size_t>(u);
                const int xi = static_cast<int>(x);
                // The order decides between faults: a stuck side beats dead and hot pixels, and
                // dead beats hot. Sheet terms and noise stay 0 for all three, so these samples
                // ignore the paper.
                if (truth.stuckLevel[s]) {
                    base[i] = *truth.stuckLevel[s];
                    continue;
                }
                if (truth.deadPixels[s].count(xi) != 0) {
                    continue;  // every term 0: reads 0
                }
                if (truth.hotPixels[s].count(xi) != 0) {
                    base[i] = 4095.0f;
                    continue;
                }
                const float bg = gray ? (under[0][x] + under[1][x] + under[2][x]) / 3.0f : under[p][x];
                const double sens = truth.sensitivity[s][x];
                // The other side's light reaches this side's sensor off the same target as its
                // own, so a ratio of two targets' levels is the ratio of their reflectances.
                const double a = g * (truth.dark[s][x] - kOffsetStep * offset);
                const double b = g * sens * (lit + leak);
                base[i] = static_cast<float>(a + b * bg);
                noise[i] = truth.noise ? 1.0f : 0.0f;  // fixed samples (above) stay exact
                const bool onSheet = sheet != nullptr && xi >= sheetLeft && xi < sheetLeft + sheet->width;
                if (onSheet) {
                    const auto& pattern = sheet->sides[s].pattern;
                    // Positions past the end of the pattern count as plain sheet, factor 1.
                    const float pat = x < pattern.size() ? pattern[x] : 1.0f;
                    s1[i] = static_cast<float>(b * pat);
                    s2[i] = static_cast<float>(b * bg);
                }
            }
        }
        Terms t;
        for (std::int32_t src : sources) {
            // A negative source is a wire slot with no sensor position behind it: it sends 0, and
            // its index 0 is not read.
            const bool kept = src >= 0;
            const auto i = static_cast<std::size_t>(kept ? src : 0);
            t.base.push_back(kept ? base[i] : 0.0f);
            t.s1.push_back(kept ? s1[i] : 0.0f);
            t.s2.push_back(kept ? s2[i] : 0.0f);
            // -1 has all bits set, so noise & noisy passes the noise or gives 0 without a branch.
            t.noisy.push_back(kept && noise[i] != 0.0f ? std::int16_t{-1} : std::int16_t{0});
            t.back.push_back(kept && src >= width ? 1.0f : 0.0f);
        }
        t.level.assign(sources.size(), 0);
        m_planes.push_back(std::move(t));
    }
    if (m_noise) {
        // The extra kNoiseSpan entries let a line start at any offset below kNoiseSpan and still
        // find a value for each sample.
        m_noiseTable.resize(kNoiseSpan + sources.size());
        std::uint64_t key = m_noiseKey;
        for (std::size_t i = 0; i < m_noiseTable.size(); i += 16) {
            // The difference of two 2-bit draws: -3..3, centred.
            std::uint64_t bits = Mix(key++);
            for (std::size_t k = i; k < std::min(i + 16, m_noiseTable.size()); ++k, bits >>= 4) {
                m_noiseTable[k] = static_cast<std::int16_t>(static_cast<int>(bits & 3) - static_cast<int>((bits >> 2) & 3));
            }
        }
    }
}

// Gives the share of the line's step that is covered and the mean reflectance of the covered part,
// so share * band is what the sheet adds to the line without the background.
CPageRenderer::Cover CPageRenderer::CoverOf(int side, std::uint64_t line) const
{
    Cover c;
    if (!m_scene.sheet) {
        return c;
    }
    const Sheet& sheet = *m_scene.sheet;
    const SheetSide& face = sheet.sides[static_cast<std::size_t>(side)];
    double from = 0, to = 0, step = 1;
    if (m_page) {
        step = m_page->LineStep();
        from = m_page->LineBegin(side, line);
        to = from + step;
    } else if (m_scene.sheetAtMeasuringPosition) {
        // Held still: every line sees the same dot in the middle of the sheet.
        from = sheet.length / 2;
        to = from + 1;
        step = 1;
    } else {
        return c;
    }
    // Cuts the line to the sheet: a step from -1 to 1 keeps 0..1, so the share is 0.5 and the
    // other half shows the background.
    const double lo = std::max(from, 0.0), hi = std::min(to, static_cast<double>(sheet.length));
    // The exit band past the trailing edge covers like more of the sheet.
    double bandCover = 0;
    if (m_page && m_page->ExitBand()) {
        const double b0 = sheet.length + CPageGeometry::kExitBandFrom, b1 = sheet.length + CPageGeometry::kExitBandTo;
        bandCover = std::max(0.0, std::min(to, b1) - std::max(from, b0));
    }
    const double onSheet = std::max(0.0, hi - lo);
    // Leaving here also keeps the covered length, a divisor below, above zero.
    if (onSheet + bandCover <= 0) {
        return c;
    }
    c.share = (onSheet + bandCover) / step;
    for (int k = 0; k < 3; ++k) {
        const double sum = (onSheet > 0 ? face.Integral(k, lo, hi, sheet.length) : 0.0) +
                           bandCover * CPageGeometry::kExitBandReflectance;
        c.band[static_cast<std::size_t>(k)] = static_cast<float>(sum / (onSheet + bandCover));
    }
    return c;
}

void CPageRenderer::RenderLine(std::uint64_t line, std::uint8_t* out)
{
    const int planes = m_format.Channels();
    const Cover front = CoverOf(0, line);
    const Cover back = m_format.Sides() > 1 ? CoverOf(1, line) : Cover{};
    const std::uint64_t lineKey = Mix(m_noiseKey ^ (line * 0xD6E8FEB86659FD93ull));
    const std::size_t n = m_wire.size();
    for (int plane = 0; plane < planes; ++plane) {
        Terms& t = m_planes[static_cast<std::size_t>(plane)];
        const auto bandOf = [&](const Cover& c) {
            return static_cast<float>(c.share) * (planes == 1 ? Mean3(c.band) : c.band[static_cast<std::size_t>(plane)]);
        };
        // Per sample: a = a0 + back * da, and the share f likewise.
        const float a0 = bandOf(front), da = bandOf(back) - a0;
        const float f0 = static_cast<float>(front.share), df = static_cast<float>(back.share) - f0;
        const std::array<float, 4> key{a0, da, f0, df};
        std::int16_t* level = t.level.data();
        // Lines that give the same four numbers, as in an even area of the sheet, reuse the
        // levels. Noise is kept out of the stored levels, so it can still vary between such lines.
        if (key != t.levelFor) {
            const float* base = t.base.data();
            const float* s1 = t.s1.data();
            const float* s2 = t.s2.data();
            const float* bk = t.back.data();
            for (std::size_t i = 0; i < n; ++i) {
                float v = base[i] + (a0 + bk[i] * da) * s1[i] - (f0 + bk[i] * df) * s2[i];
                // Limiting comes before narrowing to 16 bits; adding 0.5 then rounds, and 4095.5
                // still becomes 4095.
                v = v < 0.0f ? 0.0f : (v > 4095.0f ? 4095.0f : v);
                level[i] = static_cast<std::int16_t>(v + 0.5f);
            }
            t.levelFor = key;
        }
        std::uint8_t* planeOut = out + static_cast<std::size_t>(plane) * m_format.PlaneBytes();
        // The mask keeps the start below kNoiseSpan, so a full line fits in the table, and each
        // plane derives its own start.
        const std::int16_t* noise =
            m_noise ? m_noiseTable.data() + (Mix(lineKey + static_cast<std::uint64_t>(plane)) & (kNoiseSpan - 1)) : nullptr;
        const std::int16_t* noisy = t.noisy.data();
        if (m_format.Bits() == 8) {
            // The common page: straight to the wire, 8-bit samples being the level >> 4.
            if (noise != nullptr) {
                for (std::size_t i = 0; i < n; ++i) {
                    // The sum lies in -3..4098, so it fits 16 bits but needs limiting again before
                    // the shift: level 2 with noise -3 gives 0.
                    std::int16_t v = static_cast<std::int16_t>(level[i] + (noise[i] & noisy[i]));
                    v = v < 0 ? std::int16_t{0} : v;
                    v = v > 4095 ? std::int16_t{4095} : v;
                    planeOut[i] = static_cast<std::uint8_t>(v >> 4);
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    planeOut[i] = static_cast<std::uint8_t>(level[i] >> 4);
                }
            }
            // Bytes after the last sample are cleared so that nothing left in the caller's buffer
            // stays in the line.
            std::fill(planeOut + n, planeOut + m_format.PlaneBytes(), std::uint8_t{0});
            continue;
        }
        std::uint16_t* wire = m_wire.data();
        for (std::size_t i = 0; i < n; ++i) {
            // Other depths keep the full 12-bit code here and leave the reduction and packing to
            // PackPlane.
            std::int16_t v = static_cast<std::int16_t>(level[i] + (noise != nullptr ? noise[i] & noisy[i] : 0));
            v = v < 0 ? std::int16_t{0} : v;
            v = v > 4095 ? std::int16_t{4095} : v;
            wire[i] = static_cast<std::uint16_t>(v);
        }
        m_format.PackPlane(wire, planeOut);
    }
}

} // namespace vscanner
