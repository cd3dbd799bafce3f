/*
 * Starts the page from a template with its code at byte 4.
 */
#include "cdb/CDB_DefineAddScanModeData.h"

namespace {
const std::uint8_t kTemplate[CCDB_DefineAddScanModeData::kSize] = {0, 0, 0, 0, 0x30, 0x0E};
}

CCDB_DefineAddScanModeData::CCDB_DefineAddScanModeData() : CPageData(kTemplate, sizeof kTemplate) {}
