/*
 * Turns a setting record into command pages and copies adjusted values from pages back into a
 * record. The builders only read the record and return a new page, so later changes to the record
 * need a new page to take effect. Flags kept as integers in the record become true for any
 * non-zero value.
 */
#include "Scanner/SettingPages.h"

#include <cstring>
#include <string_view>

namespace settingpages {

CCDB_SetWindowData WindowData(const tagSETTING& s, std::uint8_t windowId, bool ownWindowOption)
{
    CCDB_SetWindowData::Values v;
    v.windowId = windowId;
    v.xResolution = s.xResolution;
    v.yResolution = s.yResolution;
    v.left = s.left;
    v.top = s.top;
    v.width = s.width;
    v.length = s.length;
    v.channels = s.channels;
    v.bitsPerSample = s.bitsPerSample;
    v.scanSource = s.scanSource;
    // Taken from the argument and not from s.windowOption, which may belong to another record than
    // the scanner's own.
    v.windowOption = ownWindowOption;
    CCDB_SetWindowData w;
    w.Fill(v);
    return w;
}

CCDB_DefineScanModeData ScanModePage(const tagSETTING& s)
{
    CCDB_DefineScanModeData p;
    p.Fill(s.duplex != 0, s.scanOptionFlag != 0, s.scanSource);
    return p;
}

CCDB_DefineFilterScanModeData FilterPage(const tagSETTING& s)
{
    CCDB_DefineFilterScanModeData p;
    p.Fill(s.filterCode, s.filter);
    return p;
}

CCDB_DefineAddScanModeData AddModePage(const tagSETTING& s, bool off)
{
    CCDB_DefineAddScanModeData p;
    p.Fill(off, s.addModeFlag != 0);
    return p;
}

CCDB_DefineImprinterScanModeData ImprinterPage(const tagSETTING& s)
{
    CCDB_DefineImprinterScanModeData p;
    // The record's text may fill all 64 bytes without a terminator: never read past it.
    const std::string_view text(s.imprinterText, strnlen(s.imprinterText, sizeof s.imprinterText));
    p.Fill(text, s.imprinterPosition, s.imprinterFlag != 0, s.imprinterMode != 0);
    return p;
}

CCDB_AdjustData AdjustData(const tagSETTING& s)
{
    CCDB_AdjustData p;
    p.Store(s.gain, s.offset, s.led);
    return p;
}

// Only the gains, offsets and LED values are handed over for loading; the rest of the record is
// untouched.
void ReadBack(const CCDB_AdjustData& page, tagSETTING& s)
{
    page.Load(s.gain, s.offset, s.led);
}

CCDB_LightAdjMode LightAdjMode(const tagSETTING& s)
{
    CCDB_LightAdjMode p;
    p.Store(s.gain, s.offset, s.led);
    return p;
}

void ReadBack(const CCDB_LightAdjMode& page, tagSETTING& s)
{
    page.Load(s.gain, s.offset, s.led);
    // Must follow Load, since it works on the gray values that Load has just brought in.
    CCDB_LightAdjMode::MakeGrayCurrent(s.gain, s.offset, s.led);
}

} // namespace settingpages
