#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vscanner {

// One band of a sheet side's scene: from `start` (600-dpi dots from the leading edge) to
// the next band's start or the sheet's end, the reflectance of red, green and blue.
struct SceneBand {
    std::int32_t start = 0;
    std::array<float, 3> reflectance{0.9f, 0.9f, 0.9f};
};

// What one side of a sheet shows: bands along the feed, optionally multiplied across the
// sheet by a per-position pattern (600-dpi sensor positions of that side; empty = 1).
struct SheetSide {
    // One default band. Not written as {SceneBand{}}: g++ 12 at -O2 takes the temporary of
    // that initializer list for uninitialised (-Wmaybe-uninitialized).
    std::vector<SceneBand> bands = std::vector<SceneBand>(1);
    std::vector<float> pattern;

    // Sum of the reflectance of colour c over [from, to) of the sheet (dots x reflectance).
    double Integral(int colour, double from, double to, double sheetLength) const;
};

// A sheet of paper in the tray or the path: its size in 600-dpi dots and its two sides.
// A demonstration sheet is chosen when it is first used (see CPaperPath).
struct Sheet {
    std::string name = "white";
    std::int32_t length = 7016;  // 297 mm
    std::int32_t width = 4960;   // 210 mm
    std::array<SheetSide, 2> sides{};
    bool chosenAtUse = false;

    static Sheet White();
    // Dark in its leading half, white in its trailing half: both registration edges show
    // against the path's mid-grey background (a fall at the leading edge, a fall past the
    // trailing edge).
    static Sheet Registration();
    // 277.5 mm long and dark all over: with a margin of background at each end its length
    // shows between the fall at its leading edge and the rise past its trailing edge; a page
    // that starts and ends on it shows no edge inside.
    static Sheet ScaleRate();
    static Sheet Demonstration();  // decided at its first use
};

inline double SheetSide::Integral(int colour, double from, double to, double sheetLength) const
{
    from = from < 0 ? 0 : from;
    to = to > sheetLength ? sheetLength : to;
    double sum = 0;
    for (std::size_t i = 0; i < bands.size() && from < to; ++i) {
        const double b0 = i == 0 ? 0.0 : bands[i].start;
        const double b1 = i + 1 < bands.size() ? bands[i + 1].start : sheetLength;
        const double lo = from > b0 ? from : b0;
        const double hi = to < b1 ? to : b1;
        if (hi > lo) {
            sum += (hi - lo) * bands[i].reflectance[static_cast<std::size_t>(colour)];
        }
    }
    return sum;
}

inline Sheet Sheet::White()
{
    return Sheet{};
}

inline Sheet Sheet::Registration()
{
    Sheet s;
    s.name = "registration";
    for (auto& side : s.sides) {
        side.bands = {SceneBand{0, {0.06f, 0.06f, 0.06f}}, SceneBand{s.length / 2, {0.9f, 0.9f, 0.9f}}};
    }
    return s;
}

inline Sheet Sheet::ScaleRate()
{
    Sheet s;
    s.name = "scale";
    s.length = 6555;  // 277.5 mm at 600 dpi
    for (auto& side : s.sides) {
        side.bands = {SceneBand{0, {0.06f, 0.06f, 0.06f}}};
    }
    return s;
}

inline Sheet Sheet::Demonstration()
{
    Sheet s;
    s.name = "demonstration";
    s.chosenAtUse = true;
    return s;
}

} // namespace vscanner
