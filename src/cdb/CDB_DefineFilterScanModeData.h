#pragma once

#include "cdb/PageData.h"

#include <cstddef>
#include <cstdint>

// Scan-mode page 36h (20 bytes): dropout colour, red emphasis and emboss of the two sides.
class CCDB_DefineFilterScanModeData : public CPageData {
public:
    static constexpr std::size_t kSize = 20;
    static constexpr std::uint8_t kPageCode = 0x36;

    CCDB_DefineFilterScanModeData();

    // filter[0..1] dropout colour front/back, [2..3] red emphasis, [4..5] emboss.
    void Fill(std::uint8_t filterCode, const std::uint8_t (&filter)[6]);
};
