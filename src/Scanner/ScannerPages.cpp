/*
 * Moves scan settings between the stored parameters, the scanner object's own fields and the
 * device. SetDefaultScanSettings and ApplyParameterDefaults fill the fields from the parameters,
 * and SaveParameters copies a part of them back. For the device, settingpages turns a setting
 * record into a page that goes out with a command, and its ReadBack decodes a received page into a
 * record. SetResolution and SetWidth keep the width and the bytes per line in step.
 */
#include "Scanner/Scanner.h"

#include "Scanner/ScannerModel.h"
#include "Scanner/SettingPages.h"
#include "cdb/CDB_AdjustData.h"
#include "cdb/CDB_DefineAddScanModeData.h"
#include "cdb/CDB_DefineFilterScanModeData.h"
#include "cdb/CDB_DefineImprinterScanModeData.h"
#include "cdb/CDB_DefineScanModeData.h"
#include "cdb/CDB_DefineTimeDateScanModeData.h"
#include "cdb/CDB_LightAdjMode.h"
#include "cdb/CDB_SetWindowData.h"
#include "cdb/DeviceData.h"
#include "cdb/IdentityData.h"
#include "link/CmdError.h"
#include "platform/Clock.h"

#include <utility>

// ---------------------------------------------------------------------------------------
// Parameters and settings

void CScanner::LoadParameters()
{
    m_parameters.Load();
}

// Gain, offset and LED fields are not copied, so values tuned during a session do not replace the
// defaults that ApplyParameterDefaults uses.
void CScanner::SaveParameters()
{
    m_parameters.xResolution.Set(xResolution);
    m_parameters.yResolution.Set(yResolution);
    m_parameters.windowWidth.Set(width);
    m_parameters.windowLength.Set(length);
    m_parameters.scanningSide.Set(duplex);
    m_parameters.compoDefault.Set(composition);
    m_parameters.rgbDefault.Set(scanSource);
    SaveChangedParameters();
}

void CScanner::SaveChangedParameters()
{
    m_parameters.SaveChanged();
}

void CScanner::ApplyParameterDefaults()
{
    const auto gainValue = static_cast<std::uint8_t>(m_parameters.gainDefault.Get());
    const auto offsetValue = static_cast<std::uint8_t>(m_parameters.offsetDefault.Get());
    const auto ledValue = static_cast<std::uint16_t>(m_parameters.ledDefault.Get());
    for (int j = 0; j < 3; ++j)
        gain[kGainCurrent][j] = gainValue;
    offset[kGainCurrent][0] = offsetValue;
    offset[kGainCurrent][1] = offsetValue;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 3; ++i)
            led[kLedGray][s][i] = ledValue;
        // Must follow the loop above: the current row is copied from the gray row, which is how
        // the stored LED default reaches it.
        for (int i = 0; i < 7; ++i)
            led[kLedCurrent][s][i] = led[kLedGray][s][i];
    }
}

// With a destination, the current record is copied there, the fields stay as they are and the
// result is 0. Only a null destination resets the fields, and the result is then the new bytes per
// line.
std::int32_t CScanner::SetDefaultScanSettings(tagSETTING* destination)
{
    if (destination) {
        *destination = Record();
        return 0;
    }
    xResolution = static_cast<std::uint16_t>(m_parameters.xResolution.Get());
    yResolution = static_cast<std::uint16_t>(m_parameters.yResolution.Get());
    width = m_parameters.windowWidth.Get();
    length = m_parameters.windowLength.Get();
    duplex = m_parameters.scanningSide.Get();
    composition = m_parameters.compoDefault.Get();
    bitsPerSample = 12;
    channels = 1;
    // Rounds up to an even number: a width of 5103 gives 5104, and 5104 stays. A later SetWidth
    // replaces it with the result of BytesPerLine.
    bytesPerLine = (width + 1) & ~1;
    reserved48[0] = 0;
    reserved48[1] = 0;
    for (int i = 0; i < 4; ++i)
        filter[i] = 0;
    scanSource = 0x10;
    return bytesPerLine;
}

void CScanner::SetResolution(std::uint16_t x, std::uint16_t y)
{
    // Stored before the sizes are worked out, because the full width scales with xResolution; the
    // old value would give the width for the old resolution.
    xResolution = x;
    yResolution = y;
    // Before the device told its base resolution (boot program) the sizes are 0.
    SetWidth(FullWidth());
    length = FullLength();
}

// The line size also depends on channels, duplex and bitsPerSample. After changing one of these,
// call this again, or bytesPerLine keeps the value for the old format.
std::int32_t CScanner::SetWidth(std::int32_t pixels)
{
    width = pixels;
    bytesPerLine = BytesPerLine(pixels);
    return bytesPerLine;
}

std::int32_t CScanner::BytesPerLine(std::int32_t pixels) const
{
    return scannermodel::BytesPerLine(channels, duplex != 0, bitsPerSample, pixels);
}

// ---------------------------------------------------------------------------------------
// Scanning

void CScanner::SetMeasurementUnit(std::uint16_t divisor)
{
    IgnoreCmdError("SetMeasurementUnit", [&] {
        CommandBlock b = cmd::SetMeasurementUnit();
        b.data = identity::MeasurementUnitPage(divisor);
        Execute(b);
    });
}

void CScanner::SetWindow(std::uint8_t windowId)
{
    SetWindow(windowId, Record());
}

void CScanner::SetWindow(std::uint8_t windowId, const tagSETTING& s)
{
    // The window option is always the scanner's own, whatever record the rest comes from.
    const CCDB_SetWindowData page = settingpages::WindowData(s, windowId, windowOption != 0);
    CommandBlock b = cmd::SetWindow();
    ExecuteWrite(b.cdb, page);
}

// The filter, imprinter, time and date, and add pages below go out through this same command. They
// differ in the page and its kSize, and the size in the command must belong to the page that
// follows it.
void CScanner::DefineScanMode()
{
    const CCDB_DefineScanModeData page = settingpages::ScanModePage(Record());
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

void CScanner::DefineFilterScanMode()
{
    const CCDB_DefineFilterScanModeData page = settingpages::FilterPage(Record());
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineFilterScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

void CScanner::DefineImprinterScanMode()
{
    const CCDB_DefineImprinterScanModeData page = settingpages::ImprinterPage(Record());
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineImprinterScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

// The one page here that is filled from the clock and not from a setting record. Local time is
// read at the moment of the call, so the page must be sent again to bring it up to date.
void CScanner::DefineTimeDateScanMode()
{
    CCDB_DefineTimeDateScanModeData page;
    page.Fill(platform::GetClock().LocalNow());
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineTimeDateScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

void CScanner::DefineAddScanMode(bool off)
{
    const CCDB_DefineAddScanModeData page = settingpages::AddModePage(Record(), off);
    CommandBlock b = cmd::DefineScanMode(CCDB_DefineAddScanModeData::kSize);
    ExecuteWrite(b.cdb, page);
}

// Reads the page from the device and sends it back with the flag cleared, so the other settings in
// it come from the device and not from Record(). Both commands sit in one IgnoreCmdError call: if
// the read throws, nothing is written.
void CScanner::ClearScanModeFlag()
{
    IgnoreCmdError("ClearScanModeFlag", [&] {
        CCDB_DefineScanModeData page;
        CommandBlock read = cmd::ReadScanModePage();
        ExecuteRead(read.cdb, page);
        page.ClearModeFlag();
        CommandBlock write = cmd::DefineScanMode(CCDB_DefineScanModeData::kSize);
        ExecuteWrite(write.cdb, page);
    });
}

void CScanner::Scan(bool twoSides, std::uint32_t mode)
{
    // Built before the command because the command needs the number of id bytes; the ids
    // themselves follow as its data.
    const CMsgBuffer ids = devdata::ScanWindowIds(twoSides, mode);
    CommandBlock b = cmd::Scan(static_cast<std::uint8_t>(ids.GetSize()));
    ExecuteWrite(b.cdb, ids);
}

void CScanner::ObjectPosition(std::uint8_t positionType)
{
    CommandBlock b = cmd::ObjectPosition(positionType);
    Execute(b);
}

// Sends the same command as ObjectPosition but reports the outcome as a bool. Use ObjectPosition
// where a command error has to reach the caller.
bool CScanner::TryObjectPosition(std::uint8_t positionType)
{
    return IgnoreCmdError("ObjectPosition", [&] { ObjectPosition(positionType); });
}

// The record is touched only after the read has returned, so a command that throws leaves s as it
// was. ReadAdjustData works the same way.
void CScanner::ReadLightAdjMode(tagSETTING& s)
{
    CCDB_LightAdjMode page;
    CommandBlock b = cmd::ReadLightAdjMode();
    ExecuteRead(b.cdb, page);
    settingpages::ReadBack(page, s);
}

void CScanner::WriteLightAdjMode(const tagSETTING& s)
{
    const CCDB_LightAdjMode page = settingpages::LightAdjMode(s);
    // Logged before the command is sent, so the values are on record even when the write fails.
    CCDB_LightAdjMode::WriteLog(s.gain, s.offset, s.led);
    CommandBlock b = cmd::WriteLightAdjMode();
    ExecuteWrite(b.cdb, page);
}

void CScanner::ReadAdjustData(tagSETTING& s)
{
    CCDB_AdjustData page;
    CommandBlock b = cmd::ReadAdjustData();
    ExecuteRead(b.cdb, page);
    settingpages::ReadBack(page, s);
}

void CScanner::WriteAdjustData(const tagSETTING& s)
{
    const CCDB_AdjustData page = settingpages::AdjustData(s);
    CommandBlock b = cmd::WriteAdjustData();
    ExecuteWrite(b.cdb, page);
}

void CScanner::StartShading()
{
    CommandBlock b = cmd::StartShading();
    Execute(b);
}

// Execute leaves the answer in the block's own data. The two results are the 32-bit values at byte
// offsets 0 and 4.
std::pair<std::uint32_t, std::uint32_t> CScanner::ReadShadingStatus()
{
    CommandBlock b = cmd::ReadShadingStatus();
    Execute(b);
    return {b.data.GetLong(0), b.data.GetLong(4)};
}

// The buffer is overwritten with the command's data block, so its size on entry does not matter,
// unlike in ReadMemory.
void CScanner::ReadFrontEndRegisters(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadFrontEndRegisters();
    Execute(b);
    buffer = b.data;
}
