/*
 * Works out which part of an image a preview shows and where in the frame it lands. The source
 * rectangle comes first, from zoom and scroll, and the target is then scaled from it.
 */
#include "ui/PreviewGeometry.h"

#include <algorithm>
#include <cstdint>

namespace ui {

PreviewGeometry ComputePreviewGeometry(int imageWidth, int imageHeight, int frameWidth, int frameHeight, int zoom,
                                       int scrollX, int scrollY, int inset)
{
    PreviewGeometry g;
    const int innerWidth = frameWidth - 2 * inset;
    const int innerHeight = frameHeight - 2 * inset;
    if (imageWidth <= 0 || imageHeight <= 0 || innerWidth <= 0 || innerHeight <= 0)
        return g;
    // The products below multiply two pixel sizes, which can exceed an int.
    const std::int64_t bw = imageWidth, bh = imageHeight, cw = frameWidth, ch = frameHeight;
    const std::int64_t parts = std::max(zoom, 0) + 1;
    // The image is taller than the frame's shape: its height decides, else its width.
    const bool byHeight = bh * cw >= bw * ch;
    std::int64_t sw, sh;
    // A 400x800 image in a 200x200 frame at zoom 1 shows 400 rows, and the frame's shape allows
    // all 400 columns. Scrolling down by 1 starts at row 400, while any sideways scroll is clamped
    // to 0.
    if (byHeight) {
        sh = bh / parts;
        sw = std::min(bw, cw * bh / ch / parts);
    } else {
        sw = bw / parts;
        sh = std::min(bh, ch * bw / cw / parts);
    }
    // A tiny image at a deep zoom still shows one pixel.
    sw = std::max<std::int64_t>(sw, 1);
    sh = std::max<std::int64_t>(sh, 1);
    const std::int64_t sx = std::clamp<std::int64_t>(std::max(scrollX, 0) * (bw / parts), 0, bw - sw);
    const std::int64_t sy = std::clamp<std::int64_t>(std::max(scrollY, 0) * (bh / parts), 0, bh - sh);
    g.source = {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sw), static_cast<int>(sh)};

    std::int64_t tw, th;
    if (byHeight) {
        th = innerHeight;
        // The source has the shape of the whole frame, not of its inner area, so the cap matters:
        // a 100x200 frame with inset 10 could yield 90 pixels where 80 fit.
        tw = std::min<std::int64_t>(innerWidth, sw * innerHeight / sh);
    } else {
        tw = innerWidth;
        th = std::min<std::int64_t>(innerHeight, sh * innerWidth / sw);
    }
    g.target = {inset, inset, static_cast<int>(std::max<std::int64_t>(tw, 1)),
                static_cast<int>(std::max<std::int64_t>(th, 1))};
    return g;
}

} // namespace ui
