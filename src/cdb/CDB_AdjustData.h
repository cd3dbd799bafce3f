#pragma once

#include "cdb/PageData.h"
#include "cdb/SettingBlocks.h"

#include <cstddef>
#include <cstdint>

// The 40-byte adjustment data page (E0h reads, E1h writes): the current front-end gains and
// offsets and the current LED values of the red, green and blue channels of both sides.
class CCDB_AdjustData : public CPageData {
public:
    static constexpr std::size_t kSize = 40;

    CCDB_AdjustData();

    void Store(const FrontEndBlocks& gain, const FrontEndBlocks& offset, const LedBlocks& led);
    // Copies every field of the page back into the tables; nothing else changes.
    void Load(FrontEndBlocks& gain, FrontEndBlocks& offset, LedBlocks& led) const;
};
