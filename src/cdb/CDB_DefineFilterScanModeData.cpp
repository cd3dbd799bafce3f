#include "cdb/CDB_DefineFilterScanModeData.h"

namespace {
const std::uint8_t kTemplate[CCDB_DefineFilterScanModeData::kSize] = {0, 0, 0, 0, 0x36, 0x0E, 0, 0x03};
}

CCDB_DefineFilterScanModeData::CCDB_DefineFilterScanModeData() : CPageData(kTemplate, sizeof kTemplate) {}

void CCDB_DefineFilterScanModeData::Fill(std::uint8_t filterCode, const std::uint8_t (&filter)[6])
{
    SetByte(7, filterCode);
    for (int i = 0; i < 4; ++i)
        SetByte(11 + i, filter[i]);
    // Emboss takes precedence over the red emphasis value of the same side.
    SetByte(17, filter[4] ? 0x40 : filter[2]);
    SetByte(18, filter[5] ? 0x40 : filter[3]);
}
