/*
 * Sets the duplex, option and flatbed fields of page 32h.
 */
#include "cdb/CDB_DefineScanModeData.h"

namespace {
const std::uint8_t kTemplate[CCDB_DefineScanModeData::kSize] = {0, 0, 0, 0, 0x32, 0x0E, 0, 0x01};
}

CCDB_DefineScanModeData::CCDB_DefineScanModeData() : CPageData(kTemplate, sizeof kTemplate) {}

void CCDB_DefineScanModeData::Fill(bool duplex, bool scanOption, std::uint8_t scanSource)
{
    SetByte(6, duplex ? 2 : 0);
    std::uint8_t b = GetByte(10);
    // A false scanOption leaves the bit as it was, while the flatbed bit is set or cleared on
    // every call.
    b = scanOption ? (b | kOptionBit) : b;
    b = scanSource == kFlatbedSource ? (b | kFlatbedBit) : (b & ~kFlatbedBit);
    SetByte(10, b);
}

void CCDB_DefineScanModeData::ClearModeFlag()
{
    SetByte(10, GetByte(10) & ~kModeFlagBit);
}
