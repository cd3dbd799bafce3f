/*
 * Stamps a given local time into page 37h: the year as a word at byte 6, then month, day, hour,
 * minute and second in one byte each from byte 8.
 */
#include "cdb/CDB_DefineTimeDateScanModeData.h"

namespace {
const std::uint8_t kTemplate[CCDB_DefineTimeDateScanModeData::kSize] = {0, 0, 0, 0, 0x37, 0x0E};
}

CCDB_DefineTimeDateScanModeData::CCDB_DefineTimeDateScanModeData() : CPageData(kTemplate, sizeof kTemplate) {}

void CCDB_DefineTimeDateScanModeData::Fill(const platform::LocalTime& t)
{
    SetWord(6, static_cast<std::uint32_t>(t.year));
    SetByte(8, static_cast<std::uint32_t>(t.month));
    SetByte(9, static_cast<std::uint32_t>(t.day));
    SetByte(10, static_cast<std::uint32_t>(t.hour));
    SetByte(11, static_cast<std::uint32_t>(t.minute));
    SetByte(12, static_cast<std::uint32_t>(t.second));
}
