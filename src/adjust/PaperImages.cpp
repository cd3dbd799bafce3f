/*
 * Turns one scanned duplex page into two aligned side images. The reading distance becomes a line
 * count, the page rows are cut into halves shifted by that count, and a side is then narrowed
 * around the sensor centre. The functions keep no state between calls and work on the images the
 * caller hands in. The split needs the line count first, and the crop expects a single side rather
 * than a whole duplex page.
 */
#include "adjust/PaperImages.h"

#include "pipeline/core/Image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::int32_t DistanceLines(std::int32_t xres, std::int32_t micrometres)
{
    // The product is formed in 64 bits so that it cannot overflow before the division. At 600 dpi,
    // 1000 micrometres give 6000000 / 254 = 23622, which becomes 23 lines.
    const std::int64_t tenths = static_cast<std::int64_t>(xres) * micrometres * 10 / 254;
    return static_cast<std::int32_t>(tenths / 1000);
}

bool SplitDuplexPage(const CImage& page, const DuplexLayout& layout, CImage& front, CImage& back)
{
    const std::int32_t d = layout.distanceLines;
    const std::int64_t rowBytes = static_cast<std::int64_t>(layout.channels) * layout.pageBytesPerLine;
    const std::int64_t f = rowBytes > 0 ? static_cast<std::int64_t>(page.GetImageSize()) / rowBytes : 0;
    // 100 page rows with D = -8 leave 92. A distance longer than the page gives 0 rows instead of
    // a negative height.
    const std::int64_t n = std::max<std::int64_t>(f - std::abs(static_cast<std::int64_t>(d)), 0);
    const std::int32_t sideBytes = layout.channels * layout.sideWidth;
    if (!front.Create(layout.sideWidth, sideBytes, static_cast<std::int32_t>(n), layout.bitsPerSample, layout.channels,
                      0) ||
        !back.Create(layout.sideWidth, sideBytes, static_cast<std::int32_t>(n), layout.bitsPerSample, layout.channels, 0)) {
        front.Destroy();
        back.Destroy();
        return false;
    }
    front.SetResolution(page.GetXResolution(), page.GetYResolution());
    back.SetResolution(page.GetXResolution(), page.GetYResolution());
    // A page row is `rowBytes` long whatever the image's own stride says.
    const std::size_t half = static_cast<std::size_t>(rowBytes / 2);
    // The smaller of the two lengths, so that neither the half row nor the side's own row is
    // overrun.
    const std::size_t copy = std::min<std::size_t>(half, static_cast<std::size_t>(sideBytes));
    const std::int64_t lag = std::abs(static_cast<std::int64_t>(d));
    for (std::int64_t i = 0; i < f; ++i) {
        const std::uint8_t* row = page.GetBits() + static_cast<std::size_t>(i * rowBytes);
        // With D = 8, page row 8 supplies front row 8 and back row 0. Page rows 0 to 7 give a
        // negative back row, which the range test skips, as it does front rows from N on.
        const std::int64_t frontRow = d >= 0 ? i : i - lag;
        const std::int64_t backRow = d >= 0 ? i - lag : i;
        if (frontRow >= 0 && frontRow < n)
            std::memcpy(front.GetLine(static_cast<std::int32_t>(frontRow)), row, copy);
        if (backRow >= 0 && backRow < n)
            std::memcpy(back.GetLine(static_cast<std::int32_t>(backRow)), row + half, copy);
    }
    return true;
}

bool CropToWidth(CImage& image, std::int32_t xres, std::int32_t wanted)
{
    // At 600 dpi with 5088 wanted, M = (5104 - 5088) / 2 = 8, the width is 5096 and 8 columns are
    // dropped, which leaves 5088.
    const std::int32_t m = (xres * 5104 / 600 - wanted) / 2;
    const std::int32_t width = (5104 - m) * xres / 600;
    std::int32_t drop = xres * m / 600;
    if (drop <= 0 || drop >= width)
        drop = 0;
    const std::int32_t bytesPerPixel = std::max(image.GetSamplesPerPixel() * image.GetBitsPerSample() / 8, 1);
    CImage cropped;
    if (!cropped.Create(width - drop, image.GetBytesPerLine(), image.GetHeight(), image.GetBitsPerSample(),
                        image.GetSamplesPerPixel(), image.GetPlaneFlag()))
        return false;
    cropped.SetResolution(image.GetXResolution(), image.GetYResolution());
    const std::int64_t skip = static_cast<std::int64_t>(drop) * bytesPerPixel;
    const std::int64_t keep = std::max<std::int64_t>(image.GetBytesPerLine() - skip, 0);
    for (std::int32_t y = 0; y < image.GetHeight(); ++y)
        std::memcpy(cropped.GetLine(y), image.GetLine(y) + skip, static_cast<std::size_t>(keep));
    // The caller's image is replaced only here, so a failed Create leaves it as it was.
    image = std::move(cropped);
    return true;
}
