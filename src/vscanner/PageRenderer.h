#pragma once

#include "vscanner/OpticsModel.h"
#include "vscanner/PageGeometry.h"
#include "vscanner/RawLineFormat.h"
#include "vscanner/ScanSnapshot.h"
#include "vscanner/Sheet.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vscanner {

// What lies under the sensor during one scan.
struct SensorScene {
    bool plateIn = false;          // the white plate replaces the path's background
    std::optional<Sheet> sheet;    // the sheet being fed (page) or held at the measuring position
    bool sheetAtMeasuringPosition = false;
};

// Produces one scan's raw lines on demand, line by line, from the snapshot, the unit's
// truth and the scene: nothing of the page is held but the per-sample terms of the level
// formula, kept in the order the samples go on the wire. For each sample the level is
// base + f * (band * s1 - s2) + noise * n, f being the share of the line's feed step that
// lies on its side's sheet and band the sheet's average reflectance there; base is the
// level over the background (or plate); n is 0 where a sample is fixed (not kept, dead,
// hot, stuck).
class CPageRenderer {
public:
    CPageRenderer(const ScanSnapshot& snapshot, SensorLayout layout, const OpticsTruth& truth, const UnitErrors& errors,
                  const SensorScene& scene, std::uint64_t seed);

    const CRawLineFormat& Format() const { return m_format; }
    std::uint64_t Lines() const { return m_lines; }
    std::size_t BytesPerLine() const { return m_format.BytesPerLine(); }
    void RenderLine(std::uint64_t line, std::uint8_t* out);

private:
    struct Cover {
        double share = 0;                 // f
        std::array<float, 3> band{};      // average reflectance of the covered part
    };
    Cover CoverOf(int side, std::uint64_t line) const;

    ScanSnapshot m_snap;
    SensorGeometry m_geometry;
    CRawLineFormat m_format;
    std::optional<CPageGeometry> m_page;
    SensorScene m_scene;
    std::uint64_t m_lines = 0;
    std::uint64_t m_noiseKey = 0;
    bool m_noise = true;
    // Per plane, per sample of a plane-line in wire order.
    struct Terms {
        std::vector<float> base, s1, s2, back;  // back: 1 for a back-side sample
        std::vector<std::int16_t> noisy;        // -1 where noise is added, else 0
        // The rounded level without noise for the last coverage seen: most lines of a
        // page repeat their neighbour's, so only the noise is new.
        std::vector<std::int16_t> level;
        std::array<float, 4> levelFor{-1, -1, -1, -1};
    };
    std::vector<Terms> m_planes;
    std::vector<std::uint16_t> m_wire;
    // Noise of this scan (-3..3 codes); a line reads it from a place drawn from a hash of
    // (seed, scan, line, plane), so the data never depends on how it is read.
    std::vector<std::int16_t> m_noiseTable;
    static constexpr std::size_t kNoiseSpan = 1u << 16;
};

} // namespace vscanner
