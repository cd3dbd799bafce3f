#pragma once

#include "cdb/PageData.h"

#include <cstddef>
#include <cstdint>

// The 52-byte window definition sent with SET WINDOW. The setting record keeps positions and
// sizes in pixels at the scan resolution; the window carries them in 1/1200 inch.
class CCDB_SetWindowData : public CPageData {
public:
    static constexpr std::size_t kSize = 52;

    // What one window is built from (the fields of the setting record it uses).
    struct Values {
        std::uint8_t windowId = 0; // 0 front, 1 back
        std::uint16_t xResolution = 0, yResolution = 0;
        std::uint32_t left = 0, top = 0, width = 0, length = 0; // pixels / lines
        std::uint16_t channels = 0, bitsPerSample = 0;
        std::uint8_t scanSource = 0x10;
        bool windowOption = false; // the scanner's own option, whatever record is sent
    };

    CCDB_SetWindowData();

    void Fill(const Values& v);

    // pixels × 1200 / dpi, rounded down. A resolution of 0 gives 0 rather than dividing by
    // zero: the scanner rejects the window's resolution itself.
    static std::uint32_t ToWindowUnits(std::uint32_t pixels, std::uint16_t dpi);
};
