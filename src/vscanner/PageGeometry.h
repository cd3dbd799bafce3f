#pragma once

#include "vscanner/ScanSnapshot.h"

#include <cstdint>
#include <optional>

namespace vscanner {

// The unit's own feed errors: the truth the registration and scale-rate adjustments find.
// Distances in 600-dpi dots; the feed error is a fraction (0.004 = pages 0.4 % longer).
struct UnitErrors {
    std::int32_t leadError = 0;   // the page starts this much later on the sheet
    std::int32_t trailError = 0;  // the page ends this much earlier
    double feedError = 0.0;
    // The distance by which the back side reads behind the front (micrometres); unset = the
    // service page's value, so a unit is healthy until someone changes one of them.
    std::optional<std::int32_t> readingDistance;
};

// Where each line of a page lies on the sheet, in 600-dpi dots from the leading edge.
// The page starts at the registration "on" word + lead error + window top and, with the
// full-length option, ends at the sheet's trailing edge + the "off" word - trail error;
// without it the page has the window's length. The feed scaling (factory x user / 32768^2 x
// (1 + feed error)) stretches everything along the feed; the back side reads the distance
// between the reading positions behind the front.
//
// On the QF-M850 and QF-M840 a duplex full-length page runs on past that end by kExitRunOn
// dots, and the sheet's trailing edge draws a dark band behind it (the exit guide's shadow,
// from kExitBandFrom to kExitBandTo dots past the edge): a second edge below the sheet.
class CPageGeometry {
public:
    static constexpr double kExitRunOn = 400, kExitBandFrom = 100, kExitBandTo = 260;
    static constexpr float kExitBandReflectance = 0.06f;

    CPageGeometry(const ScanSnapshot& snapshot, const UnitErrors& errors, std::int32_t sheetLength);

    std::uint64_t Lines() const { return m_lines; }
    double Start(int side) const { return side == 0 ? m_start : m_start - m_lag; }
    double LineStep() const { return m_step; }  // dots of sheet per line
    double LineBegin(int side, std::uint64_t line) const { return Start(side) + m_step * static_cast<double>(line); }
    bool ExitBand() const { return m_exitBand; }

private:
    bool m_exitBand = false;
    double m_start = 0, m_step = 1, m_lag = 0;
    std::uint64_t m_lines = 0;
};

} // namespace vscanner
