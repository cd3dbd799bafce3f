#pragma once

namespace ui {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where a preview area draws its image. At zoom level z it shows one (z + 1)-th of the image's
// longer side (measured against the frame's shape) and as much of the other side as the frame
// holds, from scroll positions 0..z that step by one (z + 1)-th of the image, kept inside the
// image. The part of the image shown fills the frame, less `inset` on each side, in one
// dimension and keeps its aspect ratio in the other; the rest of the frame is background.
struct PreviewGeometry {
    PixelRect source; // in image pixels
    PixelRect target; // in frame pixels
};

// Empty rectangles when there is no image or no room to draw it.
PreviewGeometry ComputePreviewGeometry(int imageWidth, int imageHeight, int frameWidth, int frameHeight, int zoom,
                                       int scrollX, int scrollY, int inset);

} // namespace ui
