#pragma once

#include "cdb/FieldLayout.h"
#include "cdb/PageData.h"

#include <cstddef>
#include <cstdint>

// The fields of the window definition; every other byte stays as the template has it.
namespace windowfield {
using layout::Field;
inline constexpr Field kDescriptorLength{"window descriptor length", 6, 2};
inline constexpr Field kWindowId{"window identifier", 8, 1};
inline constexpr Field kXResolution{"x resolution", 10, 2};
inline constexpr Field kYResolution{"y resolution", 12, 2};
inline constexpr Field kLeft{"left", 14, 4};
inline constexpr Field kTop{"top", 18, 4};
inline constexpr Field kWidth{"width", 22, 4};
inline constexpr Field kLength{"length", 26, 4};
inline constexpr Field kComposition{"image composition", 33, 1};
inline constexpr Field kBitsPerSample{"bits per sample", 34, 1};
inline constexpr Field kScanSource{"scan source", 37, 1};
inline constexpr Field kWindowOption{"window option", 50, 1};
inline constexpr Field kAll[] = {kDescriptorLength, kWindowId, kXResolution, kYResolution, kLeft,
                                 kTop, kWidth, kLength, kComposition, kBitsPerSample,
                                 kScanSource, kWindowOption};
} // namespace windowfield

// The 52-byte window definition sent with SET WINDOW. The setting record keeps positions and
// sizes in pixels at the scan resolution; the window carries them in 1/1200 inch.
class CCDB_SetWindowData : public CPageData {
public:
    static constexpr std::size_t kSize = 52;

    // What one window is built from (the fields of the setting record it uses).
    struct Values {
        std::uint8_t windowId = 0; // 0 front, 1 back
        std::uint16_t xResolution = 0, yResolution = 0;
        // Pixels / lines as the setting record holds them; a position may be negative (a
        // window that starts before the sheet's edge).
        std::int32_t left = 0, top = 0, width = 0, length = 0;
        std::uint16_t channels = 0, bitsPerSample = 0;
        std::uint8_t scanSource = 0x10;
        bool windowOption = false; // the scanner's own option, whatever record is sent
    };

    CCDB_SetWindowData();

    void Fill(const Values& v);

    // pixels × 1200 / dpi, the quotient truncated toward zero, as a 32-bit two's-complement
    // field. A resolution of 0 gives 0 rather than dividing by zero: the scanner rejects
    // the window's resolution itself.
    static std::uint32_t ToWindowUnits(std::int32_t pixels, std::uint16_t dpi);
};

static_assert(layout::Fits(windowfield::kAll, CCDB_SetWindowData::kSize));
