#pragma once

#include "cdb/PageData.h"
#include "cdb/SettingBlocks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The 176-byte light adjustment page (FFh 1Eh reads, 1Fh writes): LED values, gains and
// offsets of the gray, dropout, red emphasis and emboss modes.
class CCDB_LightAdjMode : public CPageData {
public:
    static constexpr std::size_t kSize = 176;

    CCDB_LightAdjMode();

    // Bytes the page does not carry stay 0; the four LED array values of the dropout and
    // emboss modes go out as 0.
    void Store(const FrontEndBlocks& gain, const FrontEndBlocks& offset, const LedBlocks& led);
    // Copies every carried field back, the four values written as 0 included; other bytes
    // of the page are ignored.
    void Load(FrontEndBlocks& gain, FrontEndBlocks& offset, LedBlocks& led) const;

    // After a read the gray values become the current ones: front-end blocks 0 ← 2 (all nine
    // bytes) and LED block 1 ← 2 (both sides, all seven values).
    static void MakeGrayCurrent(FrontEndBlocks& gain, FrontEndBlocks& offset, LedBlocks& led);

    // The messages the write logs before sending, one log call each, in order.
    static std::vector<std::string> LogMessages(const FrontEndBlocks& gain, const FrontEndBlocks& offset,
                                                const LedBlocks& led);
    // Writes them to the diagnostic log; done before the page is sent, so the values are on
    // record even when the write then fails.
    static void WriteLog(const FrontEndBlocks& gain, const FrontEndBlocks& offset, const LedBlocks& led);
};
