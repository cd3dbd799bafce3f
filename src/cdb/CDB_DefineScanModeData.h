#pragma once

#include "cdb/PageData.h"

#include <cstddef>
#include <cstdint>

// Scan-mode page 32h (20 bytes), sent with D6h and read back with D5h.
class CCDB_DefineScanModeData : public CPageData {
public:
    static constexpr std::size_t kSize = 20;
    static constexpr std::uint8_t kPageCode = 0x32;
    static constexpr std::uint8_t kOptionBit = 0x20;
    static constexpr std::uint8_t kFlatbedBit = 0x10;
    static constexpr std::uint8_t kModeFlagBit = 0x40;
    static constexpr std::uint8_t kFlatbedSource = 0x20;

    CCDB_DefineScanModeData();

    void Fill(bool duplex, bool scanOption, std::uint8_t scanSource);
    // What ClearScanModeFlag changes in the page it read: only bit 40h of byte 10; the other
    // bits of that byte stay as the scanner reported them.
    void ClearModeFlag();
};
