#pragma once

#include <cstdint>

class CImage;

// What a duplex page row holds and how its two sides line up: the front half of each row,
// then the back half, the back side reading `distanceLines` lines behind the front
// (negative: the front behind the back).
struct DuplexLayout {
    std::int32_t distanceLines = 0;
    std::int32_t sideWidth = 0;     // pixels of one side
    std::int32_t channels = 1;
    std::int32_t bitsPerSample = 8;
    std::int32_t pageBytesPerLine = 0;
};

// Reading-position distance in micrometres -> lines at xres, toward zero at each division.
std::int32_t DistanceLines(std::int32_t xres, std::int32_t micrometres);

// Splits a duplex page into a front and a back image of N = F - |D| rows each, F being the
// page's rows, so that row j of either shows the same place on the sheet: with D >= 0 front
// row j is page row j and back row j page row j + D; with D < 0 front row j is page row j + |D|
// and back row j page row j. False when either image cannot be made (both are then empty).
bool SplitDuplexPage(const CImage& page, const DuplexLayout& layout, CImage& front, CImage& back);

// Crops a side image to the wanted width around the 5104-dot sensor centre at xres: the
// width becomes (5104 - M) x xres / 600 with M = (xres x 5104 / 600 - wanted) / 2, then the
// first xres x M / 600 columns are dropped (none when that count is 0 or not below the
// width). Rows keep their stride. False when the cropped image cannot be made.
bool CropToWidth(CImage& image, std::int32_t xres, std::int32_t wanted);
