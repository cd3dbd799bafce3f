#pragma once

#include "cdb/PageData.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Scan-mode page 34h (90 bytes): the imprinter's text, position and mode.
class CCDB_DefineImprinterScanModeData : public CPageData {
public:
    static constexpr std::size_t kSize = 90;
    static constexpr std::uint8_t kPageCode = 0x34;
    static constexpr std::size_t kText = 6;
    // The setting record holds at most 63 characters and a terminator.
    static constexpr std::size_t kMaxText = 63;

    CCDB_DefineImprinterScanModeData();

    // The text goes in without terminator; characters past the first 63 or a zero byte are
    // not sent.
    void Fill(std::string_view text, std::uint16_t position, bool imprinterFlag, bool imprinterMode);
};
