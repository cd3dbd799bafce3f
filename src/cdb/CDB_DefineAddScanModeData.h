#pragma once

#include "cdb/PageData.h"

#include <cstddef>
#include <cstdint>

// Scan-mode page 30h (20 bytes), the additional mode.
class CCDB_DefineAddScanModeData : public CPageData {
public:
    static constexpr std::size_t kSize = 20;
    static constexpr std::uint8_t kPageCode = 0x30;

    CCDB_DefineAddScanModeData();

    // The mode is on only when it is not switched off and the record asks for it.
    void Fill(bool off, bool addModeFlag) { SetByte(6, !off && addModeFlag ? 1 : 0); }
};
