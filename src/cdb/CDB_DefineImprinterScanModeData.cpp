/*
 * Fills the imprinter page over a fixed template, whose zeros follow a short text on a new page.
 */
#include "cdb/CDB_DefineImprinterScanModeData.h"

#include <algorithm>

namespace {
const std::uint8_t kTemplate[CCDB_DefineImprinterScanModeData::kSize] = {0, 0, 0, 0, 0x34, 0x54};
}

CCDB_DefineImprinterScanModeData::CCDB_DefineImprinterScanModeData() : CPageData(kTemplate, sizeof kTemplate) {}

void CCDB_DefineImprinterScanModeData::Fill(std::string_view text, std::uint16_t position, bool imprinterFlag,
                                             bool imprinterMode)
{
    // Without a zero byte find returns npos, so min picks 63; the text then ends by byte 68, short
    // of the position.
    text = text.substr(0, std::min(text.find('\0'), kMaxText));
    std::copy(text.begin(), text.end(), GetData() + kText);
    SetWord(72, position);
    SetByte(74, imprinterFlag ? 0x20 : 0);
    SetByte(86, imprinterMode ? 3 : 0);
}
