#pragma once

#include "Scanner/Setting.h"
#include "cdb/CDB_AdjustData.h"
#include "cdb/CDB_DefineAddScanModeData.h"
#include "cdb/CDB_DefineFilterScanModeData.h"
#include "cdb/CDB_DefineImprinterScanModeData.h"
#include "cdb/CDB_DefineScanModeData.h"
#include "cdb/CDB_LightAdjMode.h"
#include "cdb/CDB_SetWindowData.h"

#include <cstdint>

// The command pages built from a setting record, and the pages read back into one. The
// scanner object sends and reads them; these only move the fields.
namespace settingpages {

// windowOption is always the scanner's own, whichever record the window is built from.
CCDB_SetWindowData WindowData(const tagSETTING& s, std::uint8_t windowId, bool ownWindowOption);
CCDB_DefineScanModeData ScanModePage(const tagSETTING& s);
CCDB_DefineFilterScanModeData FilterPage(const tagSETTING& s);
CCDB_DefineAddScanModeData AddModePage(const tagSETTING& s, bool off);
CCDB_DefineImprinterScanModeData ImprinterPage(const tagSETTING& s);

CCDB_AdjustData AdjustData(const tagSETTING& s);
void ReadBack(const CCDB_AdjustData& page, tagSETTING& s);

CCDB_LightAdjMode LightAdjMode(const tagSETTING& s);
// Every carried field, then the gray values become the current ones.
void ReadBack(const CCDB_LightAdjMode& page, tagSETTING& s);

} // namespace settingpages
