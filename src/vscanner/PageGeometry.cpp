/*
 * Turns a scan's settings and the unit's feed errors into a start, a step per line and a line
 * count, which map line numbers to sheet positions.
 */
#include "vscanner/PageGeometry.h"

#include <cmath>

namespace vscanner {

CPageGeometry::CPageGeometry(const ScanSnapshot& snap, const UnitErrors& errors, std::int32_t sheetLength)
{
    const WindowSpec& w = snap.windows[0];
    const double scale = static_cast<double>(snap.factoryScale) * static_cast<double>(snap.userScale) / (32768.0 * 32768.0) *
                         (1.0 + errors.feedError);
    // At 300 lines per inch and scale 1 a line covers 2 dots; scale 0.5 makes it 4, so the same
    // sheet gives half the lines.
    m_step = scale > 0 ? 600.0 / static_cast<double>(w.yResolution) / scale : 600.0 / w.yResolution;
    // The window's top is in 1/1200 inch; the sheet's dots are 1/600.
    m_start = static_cast<double>(snap.registOn) + errors.leadError + static_cast<double>(w.top) / 2.0;
    const std::int32_t distance = errors.readingDistance.value_or(snap.distanceMicrometres);
    m_lag = static_cast<double>(distance) * 600.0 / 25400.0;
    if (snap.kind == ScanKind::Page && snap.fullLength) {
        m_exitBand = snap.exitBand;
        const double end = static_cast<double>(sheetLength) + snap.registOff - errors.trailError +
                           (m_exitBand ? kExitRunOn : 0.0);
        // The small subtraction keeps rounding noise from adding a line when the length is a whole
        // number of steps; an end at or before the start gives 0 lines.
        m_lines = end > m_start ? static_cast<std::uint64_t>(std::ceil((end - m_start) / m_step - 1e-9)) : 0;
    } else {
        m_lines = w.LengthLines();
    }
}

} // namespace vscanner
