#include "ui/Control.h"
#include "ui/Dialog.h"
#include "ui/PreviewGeometry.h"
#include "ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

using namespace ui;

TEST(PreviewGeometry, ZoomAndScrollChooseThePartShownAndItFillsTheFrameKeepingItsShape)
{
    struct Case {
        const char* what;
        int bw, bh, cw, ch, zoom, sx, sy, inset;
        PixelRect source, target;
    };
    const Case cases[] = {
        // A page taller than the frame's shape: its height decides; the whole page at zoom 0,
        // as wide as its shape allows, the rest of the frame left to the background.
        {"tall page, zoom 0", 2480, 3507, 300, 300, 0, 0, 0, 2, {0, 0, 2480, 3507}, {2, 2, 209, 296}},
        // One eleventh of the height, and as much width as the square frame holds; the far
        // corner is pulled back so the part stays inside the page.
        {"tall page, zoom 10, scrolled to the far corner", 2480, 3507, 300, 300, 10, 10, 10, 2,
         {2162, 3180, 318, 318}, {2, 2, 296, 296}},
        {"tall page, zoom 10, middle", 2480, 3507, 300, 300, 10, 5, 5, 2, {1125, 1590, 318, 318}, {2, 2, 296, 296}},
        // A wide image: its width decides.
        {"wide image, zoom 0", 3000, 1000, 300, 300, 0, 0, 0, 0, {0, 0, 3000, 1000}, {0, 0, 300, 100}},
        {"wide image, zoom 2", 3000, 1000, 300, 300, 2, 1, 2, 0, {1000, 0, 1000, 1000}, {0, 0, 300, 300}},
        // Scroll positions beyond the zoom level are pulled back inside the image.
        {"scrolled past the end", 100, 100, 100, 100, 1, 7, 7, 0, {50, 50, 50, 50}, {0, 0, 100, 100}},
        // A tiny image at a deep zoom still shows one pixel.
        {"one pixel", 3, 3, 50, 50, 10, 10, 0, 1, {0, 0, 1, 1}, {1, 1, 48, 48}},
        {"no image", 0, 0, 50, 50, 0, 0, 0, 1, {}, {}},
        {"no room", 10, 10, 4, 4, 0, 0, 0, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PreviewGeometry g = ComputePreviewGeometry(c.bw, c.bh, c.cw, c.ch, c.zoom, c.sx, c.sy, c.inset);
        EXPECT_EQ(g.source, c.source) << g.source.x << "," << g.source.y << " " << g.source.width << "x" << g.source.height;
        EXPECT_EQ(g.target, c.target) << g.target.x << "," << g.target.y << " " << g.target.width << "x" << g.target.height;
    }
}

TEST(PreviewGeometry, ZoomTenShowsOneEleventhOfEachDimensionOfAPageShapedLikeTheFrame)
{
    const PreviewGeometry whole = ComputePreviewGeometry(4950, 7040, 450, 640, 0, 0, 0, 0);
    EXPECT_EQ(whole.source, (PixelRect{0, 0, 4950, 7040}));
    EXPECT_EQ(whole.target, (PixelRect{0, 0, 450, 640}));
    for (int s = 0; s <= 10; ++s) {
        SCOPED_TRACE(s);
        const PreviewGeometry g = ComputePreviewGeometry(4950, 7040, 450, 640, 10, s, 10 - s, 0);
        EXPECT_EQ(g.source, (PixelRect{450 * s, 640 * (10 - s), 450, 640}));
        EXPECT_EQ(g.target, (PixelRect{0, 0, 450, 640}));
    }
}

TEST(PreviewControl, ScrollPositionsStayWithinTheZoomLevel)
{
    CHeadlessBackend backend;
    CDialogTemplate t;
    t.id = 1;
    CControlTemplate p;
    p.id = 10;
    p.kind = Kind::Preview;
    t.controls.push_back(p);
    CDialog dlg(t);
    CControl& c = dlg.Item(10);
    EXPECT_EQ(c.Zoom(), 0);
    c.SetScroll(3, 3);
    EXPECT_EQ(c.ScrollX(), 0) << "nothing to scroll at zoom 0";
    c.SetZoom(4);
    c.SetScroll(3, 9);
    EXPECT_EQ(c.ScrollX(), 3);
    EXPECT_EQ(c.ScrollY(), 4);
    c.SetZoom(2);
    EXPECT_EQ(c.ScrollX(), 2);
    EXPECT_EQ(c.ScrollY(), 2);
    c.SetZoom(-5);
    EXPECT_EQ(c.Zoom(), 0);
    EXPECT_EQ(c.ScrollX(), 0);
    // An image whose pixels do not match its size is not shown.
    ImageData bad;
    bad.width = 4;
    bad.height = 4;
    bad.rgb.assign(10, 0);
    c.SetImage(bad);
    EXPECT_EQ(c.Image().width, 0);
}
