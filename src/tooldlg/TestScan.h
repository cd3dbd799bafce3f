#pragma once

#include <cstdint>

class CImage;
class CScanner;

// What a test scan reads: colour or gray, the resolution (both directions), one or both sides.
struct TestScanChoice {
    bool colour = false;
    std::uint16_t resolution = 300;
    bool duplex = false;
};

// One sheet through the scan pipeline with the choice: 8 bits per sample, the full width, the
// full length (the sheet's own length while the record's scanOptionFlag is set). The page
// holds the front side's pixels and then, in a two-sided scan, the back side's; a colour page
// holds each line's red, green and blue plane-lines one after the other. The scanner's
// setting record is put back as it was afterwards, also when the scan fails, so a test scan
// leaves no scan settings behind. Command errors pass on; a batch that ends without a page
// is one too.
void ScanTestPage(CScanner& scanner, const TestScanChoice& choice, CImage& page);
