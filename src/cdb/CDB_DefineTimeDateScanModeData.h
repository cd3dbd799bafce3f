#pragma once

#include "cdb/PageData.h"
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>

// Scan-mode page 37h (20 bytes): the local time at which the page is built.
class CCDB_DefineTimeDateScanModeData : public CPageData {
public:
    static constexpr std::size_t kSize = 20;
    static constexpr std::uint8_t kPageCode = 0x37;

    CCDB_DefineTimeDateScanModeData();

    void Fill(const platform::LocalTime& t);
};
