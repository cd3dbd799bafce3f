#pragma once

#include "pipeline/core/SumBuf.h"

#include <array>
#include <cstddef>
#include <utility>

namespace adjust {

// A duplex measurement by plane and side: [plane][side], side 0 front, 1 back. The line
// average holds each plane's front part, then its back part, plane after plane; one
// channel has only plane 0.
struct PlaneSides {
    std::array<std::array<CSumBuf, 2>, 3> part;
    std::size_t planes = 1;
};

inline PlaneSides SplitPlaneSides(const CSumBuf& profile, std::size_t planes)
{
    PlaneSides s;
    s.planes = planes == 3 ? 3 : 1;
    if (s.planes == 3) {
        CSumBuf plane[3];
        profile.SplitThirds(plane[0], plane[1], plane[2]);
        for (std::size_t p = 0; p < 3; ++p)
            plane[p].SplitHalves(s.part[p][0], s.part[p][1]);
    } else {
        profile.SplitHalves(s.part[0][0], s.part[0][1]);
    }
    return s;
}

// One side's planes joined, plane after plane.
inline CSumBuf SideProfile(const PlaneSides& s, std::size_t side)
{
    CSumBuf joined = s.part[0][side];
    for (std::size_t p = 1; p < s.planes; ++p) {
        CSumBuf next;
        next.Join(joined, s.part[p][side]);
        joined = std::move(next);
    }
    return joined;
}

} // namespace adjust
