/*
 * Builds ready-to-fill scanner commands from one constant table indexed by CommandId. A function
 * in cmd looks up its row through BuildCommand, which checks the data length and has Make copy the
 * template, write the length and size the buffer. Builders with an address, function, parameter or
 * selector then patch those bytes into the finished block. The rows are never modified, so each
 * call starts again from the same template, and the caller still has to put its own values into
 * the data buffer of an outgoing command.
 */
#include "cdb/CommandSet.h"

#include <stdexcept>
#include <string>

namespace {

using enum CommandId;
// Short names keep each table row on one line; the using-declaration above does the same for the
// enumerators.
constexpr DataPhase kNone = DataPhase::None;
constexpr DataPhase kIn = DataPhase::In;
constexpr DataPhase kOut = DataPhase::Out;
// Marks a length the caller must supply. It is a sentinel and must never reach Make as a real byte
// count.
constexpr std::uint32_t kCaller = CommandDef::kCallerLength;

// Vendor function block FF 00 f 00 00 00 n n n 00 with an 8-bit template length.
#define KORVO_FF(f, n) {0xFF, 0x00, f, 0x00, 0x00, 0x00, 0x00, 0x00, n, 0x00}, 10

// Each row gives the id, the name used in error texts, the template, the template length, the data
// direction and the data length. KORVO_FF supplies two of these columns, the ten template bytes
// and the 10 after them, so only direction and length follow it. Its n lands in byte 8 alone: 176
// becomes B0h with bytes 6 and 7 left at 0. Where there is a data phase, the last column decides
// what is sent, because Make overwrites the template's length.
constexpr CommandDef kCommands[] = {
    // standard operation codes
    {TestUnitReady, "TestUnitReady", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 6, kNone, 0},
    {Inquiry, "Inquiry", {0x12, 0x00, 0x00, 0x00, 0x00, 0x00}, 6, kIn, kCaller},
    {ReadVitalProductData, "ReadVitalProductData", {0x12, 0x01, 0xF0, 0x00, 0x1E, 0x00}, 6, kIn, 30},
    {SetMeasurementUnit, "SetMeasurementUnit", {0x15, 0x10, 0x00, 0x00, 0x0C, 0x00}, 6, kOut, 12},
    {Scan, "Scan", {0x1B, 0x00, 0x00, 0x00, 0x00, 0x00}, 6, kOut, kCaller},
    {ReadErrorCode, "OnCommandError", {0x1C, 0x00, 0x00, 0x00, 0x08, 0x00}, 6, kIn, 8},
    {SetWindow, "SetWindow", {0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00}, 10, kOut, 52},
    {ReadImage, "ReadBlock", {0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, kIn, kCaller},
    {ReadPageEndStatus, "ReadPageEndStatus", {0x28, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}, 10, kIn, 16},
    {ReadEventRecords, "FlushEventRecords", {0x28, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}, 10, kIn, 8},
    {ReadServicePage, "ReadServicePage", {0x28, 0x00, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}, 10, kIn, 128},
    {ReadServiceUserPage, "ReadServiceUserPage", {0x28, 0x00, 0x8C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x00}, 10, kIn, 128},
    {ReadDfdStatus, "ReadDfdStatus", {0x28, 0x00, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}, 10, kIn, 16},
    {ReadPaperEjectState, "IsPaperEjecting", {0x28, 0x00, 0xA1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 10, kIn, 1},
    {SendEventRecord, "SendEventRecord", {0x2A, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}, 10, kOut, 8},
    {WriteServicePage, "WriteServicePage", {0x2A, 0x00, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}, 10, kOut, 128},
    {WriteServiceUserPage, "WriteServiceUserPage", {0x2A, 0x00, 0x8C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x00}, 10, kOut, 128},
    {EraseFlashBlock, "EraseFlashBlock", {0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, kNone, 0},
    {WriteFlash, "WriteFlash, WriteFlashData", {0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, kOut, kCaller},
    {ReadFlash, "ReadFlash", {0x2E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, kIn, kCaller},
    {ObjectPosition, "ObjectPosition", {0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, kNone, 0},
    {ReadMemory, "ReadMemory", {0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, kIn, kCaller},
    {WriteMemory, "WriteMemory", {0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, kOut, kCaller},
    // vendor operation codes other than FFh
    {StartShading, "StartShading", {0xC2, 0x00, 0x00, 0x00, 0x00, 0x00}, 6, kNone, 0},
    {ReadShadingStatus, "ReadShadingStatus", {0xC5, 0x00, 0x00, 0x00, 0x08, 0x00}, 6, kIn, 8},
    {ReadScanModePage, "ClearScanModeFlag", {0xD5, 0x10, 0x32, 0x00, 0x14, 0x00}, 6, kIn, 20},
    {DefineScanMode, "DefineScanMode, DefineFilterScanMode, DefineAddScanMode, DefineImprinterScanMode, "
                     "DefineTimeDateScanMode, ClearScanModeFlag",
     {0xD6, 0x10, 0x00, 0x00, 0x00, 0x00}, 6, kOut, kCaller},
    {ReadAdjustData, "ReadAdjustData", {0xE0, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x28, 0x00}, 10, kIn, 40},
    {WriteAdjustData, "WriteAdjustData", {0xE1, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x28, 0x00}, 10, kOut, 40},
    {SendModeE9, "SendModeE9", {0xE9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, kOut, kCaller},
    // vendor function command FFh
    {VendorRead, "VendorRead", KORVO_FF(0x00, 0x00), kIn, kCaller},
    {VendorWrite, "VendorWrite", KORVO_FF(0x00, 0x00), kOut, kCaller},
    {ReadFrontEndRegisters, "ReadFrontEndRegisters", KORVO_FF(0x10, 32), kIn, 32},
    {ReadLightAdjMode, "ReadLightAdjMode", KORVO_FF(0x1E, 176), kIn, 176},
    {WriteLightAdjMode, "WriteLightAdjMode", KORVO_FF(0x1F, 176), kOut, 176},
    {ReadDfdData, "ReadDfdData", KORVO_FF(0x20, 64), kIn, 64},
    {WriteDfdData, "WriteDfdData", KORVO_FF(0x21, 64), kOut, 64},
    {ReadUssData, "ReadUssData", KORVO_FF(0x29, 128), kIn, 128},
    {GetFactoryScale, "GetFactoryScale", KORVO_FF(0x43, 2), kIn, 2},
    {SetFactoryScale, "SetFactoryScale", KORVO_FF(0x44, 2), kOut, 2},
    {GetRegistData, "GetRegistData", KORVO_FF(0x47, 4), kIn, 4},
    {SetRegistData, "SetRegistData", KORVO_FF(0x48, 4), kOut, 4},
    {GetFeedSensorReference, "GetFeedSensorReference", KORVO_FF(0x4D, 2), kIn, 2},
    {SetFeedSensorReference, "SetFeedSensorReference", KORVO_FF(0x4E, 2), kOut, 2},
    {GetFeedSensorValue, "GetFeedSensorValue", KORVO_FF(0x4F, 2), kIn, 2},
    {MainMotor, "MainMotorRun, MainMotorStop", KORVO_FF(0x50, 3), kOut, 3},
    // The scanner's table gives 2 bytes, but the status is 4 bytes and is always read so.
    {ReadPaperStatus, "ReadPaperStatus", KORVO_FF(0x52, 2), kIn, 4},
    {SetLedLighting, "SetLedLighting", KORVO_FF(0x53, 5), kOut, 5},
    {ReadSensorStatus, "ReadSensorStatus", KORVO_FF(0x55, 16), kIn, 16},
    // 5Eh and 5Fh each carry two commands that the scanner tells apart by their length.
    {JogMotor, "JogMotorRun, JogMotorStop", KORVO_FF(0x5E, 8), kOut, 8},
    {PickMotor, "PickMotorRun, PickMotorStop", KORVO_FF(0x5E, 3), kOut, 3},
    {SetOutputBit, "SetOutputBit", KORVO_FF(0x5F, 1), kOut, 1},
    {FlatbedMotor, "FlatbedMotorRun, FlatbedMotorStop", KORVO_FF(0x5F, 3), kOut, 3},
    {EnterBootMode, "EnterBootMode", KORVO_FF(0x65, 0), kNone, 0},
    {EnterAdjustWriteMode, "EnterAdjustWriteMode", KORVO_FF(0x66, 0), kNone, 0},
    {ReadConfigItem, "ReadConfigItem, GetDfdCurrentDac", KORVO_FF(0x80, 0x00), kIn, kCaller},
    {WriteConfigItem, "WriteConfigItem, SetDfdCurrentDac", KORVO_FF(0x80, 0x00), kOut, kCaller},
    {ResetScanner, "ResetScanner", KORVO_FF(0xC7, 0), kNone, 0},
    {SetMonitorMode, "SetMonitorMode", KORVO_FF(0xC9, 1), kOut, 1},
    {SetCheckOutput, "SetCheckOutput", KORVO_FF(0xCC, 1), kOut, 1},
    {ReadFirmwareInfo, "ReadFirmwareInfo", KORVO_FF(0xCF, 24), kIn, 24},
    {ReadCheckInput, "ReadCheckInput", KORVO_FF(0xD6, 10), kIn, 10},
    {SendFunctionFA, "SendFunctionFA", KORVO_FF(0xFA, 0), kNone, 0},
    {ClearCounters, "ClearCounters", KORVO_FF(0xFC, 0), kNone, 0},
};

#undef KORVO_FF

// The table is indexed by CommandId: keep both in the same order.
constexpr bool TableMatchesIds()
{
    // Position and id must agree row by row; two swapped rows would otherwise send each other's
    // command without any error.
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
        if (static_cast<std::size_t>(kCommands[i].id) != i)
            return false;
    // The loop cannot notice rows missing at the end, so the count is checked against the last
    // enumerator. ClearCounters must therefore stay last in CommandId, or this line must name its
    // successor.
    return std::size(kCommands) == static_cast<std::size_t>(ClearCounters) + 1;
}
// Checked at compile time, which is what lets GetCommandDef index the table without a search.
static_assert(TableMatchesIds(), "command table out of order");

// Shared last step of both BuildCommand overloads, which have already checked the length. The
// block keeps a pointer to def, so def must outlive it; the table rows do, being static.
CommandBlock Make(const CommandDef& def, std::uint32_t length)
{
    CommandBlock block{&def, CCDB(def.templ, def.templLength), def.phase, CMsgBuffer()};
    // Without a data phase the template goes out with its length bytes untouched and the buffer
    // stays empty.
    if (def.phase == DataPhase::None)
        return block;
    // A six-byte block has a single length byte, so its limit is 255. The builders for Inquiry,
    // Scan and DefineScanMode take a std::uint8_t and cannot exceed it. A ten-byte block has three
    // bytes: 176 gives 00 00 B0, and ReadPaperStatus has its template's 2 replaced by 4 here.
    if (def.templLength == 6)
        block.cdb.SetByte(4, length);
    else
        block.cdb.Set24(6, length);
    // The buffer gets the full length while a ten-byte block carries only the low 24 bits, so the
    // two agree up to FFFFFFh.
    block.data.SetSize(length);
    return block;
}

// For the flash and memory commands, which carry a 32-bit address from byte 2 on. It ends just
// before the length at byte 6, so patching it after BuildCommand leaves the length intact.
CommandBlock WithAddress(CommandId id, std::uint32_t address, std::uint32_t length)
{
    CommandBlock b = BuildCommand(id, length);
    b.cdb.SetLong(2, address);
    return b;
}

// For FFh commands whose parameter varies per call. The function goes into byte 2 and the
// parameter into bytes 3-5, so it must fit in 24 bits; item 0102h gives 00 01 02. The function
// byte is written even where the row already holds it, because the VendorRead and VendorWrite rows
// have 0 there.
CommandBlock Vendor(CommandId id, std::uint8_t function, std::uint32_t parameter, std::uint32_t length)
{
    CommandBlock b = BuildCommand(id, length);
    b.cdb.SetByte(2, function);
    b.cdb.Set24(3, parameter);
    return b;
}

} // namespace

// The span views the static table itself, so it stays valid for the whole run.
std::span<const CommandDef> CommandSet()
{
    return kCommands;
}

// The id is used as the index with no range check, so it must be one of the enumerators.
const CommandDef& GetCommandDef(CommandId id)
{
    return kCommands[static_cast<std::size_t>(id)];
}

CommandBlock BuildCommand(CommandId id)
{
    const CommandDef& def = GetCommandDef(id);
    // Without this check the sentinel would be taken as a buffer size of nearly 4 GB. Commands
    // with no data phase have length 0 in the table and pass.
    if (def.length == CommandDef::kCallerLength)
        throw std::invalid_argument(std::string(def.name) + ": the data length must be given");
    return Make(def, def.length);
}

// The given length replaces the table's, and a fixed length in the row is not compared with it.
// Callers use this overload for commands of caller's length.
CommandBlock BuildCommand(CommandId id, std::uint32_t length)
{
    const CommandDef& def = GetCommandDef(id);
    // Make would drop such a length silently, so a nonzero one is refused here. Zero is accepted,
    // which WithAddress relies on for EraseFlashBlock.
    if (def.phase == DataPhase::None && length != 0)
        throw std::invalid_argument(std::string(def.name) + " has no data phase");
    return Make(def, length);
}

namespace cmd {

// These functions have the same names as the enumerators, so CommandId:: is required: inside cmd
// the bare name would find the function.
CommandBlock TestUnitReady() { return BuildCommand(CommandId::TestUnitReady); }
CommandBlock Inquiry(std::uint8_t length) { return BuildCommand(CommandId::Inquiry, length); }
CommandBlock ReadVitalProductData() { return BuildCommand(CommandId::ReadVitalProductData); }
CommandBlock SetMeasurementUnit() { return BuildCommand(CommandId::SetMeasurementUnit); }
// The count doubles as the data length, one byte per window identifier: 2 windows put 2 into byte
// 4 and give a two-byte buffer.
CommandBlock Scan(std::uint8_t windowCount) { return BuildCommand(CommandId::Scan, windowCount); }
CommandBlock ReadErrorCode() { return BuildCommand(CommandId::ReadErrorCode); }

CommandBlock SetWindow() { return BuildCommand(CommandId::SetWindow); }
CommandBlock ReadImage(std::uint32_t bufferSize) { return BuildCommand(CommandId::ReadImage, bufferSize); }

// These commands share operation codes 28h and 2Ah. Byte 2 of the template tells them apart, and
// the service user page differs from the service page only by the 1 in byte 5.
CommandBlock ReadPageEndStatus() { return BuildCommand(CommandId::ReadPageEndStatus); }
CommandBlock ReadEventRecords() { return BuildCommand(CommandId::ReadEventRecords); }
CommandBlock ReadServicePage() { return BuildCommand(CommandId::ReadServicePage); }
CommandBlock ReadServiceUserPage() { return BuildCommand(CommandId::ReadServiceUserPage); }
CommandBlock ReadDfdStatus() { return BuildCommand(CommandId::ReadDfdStatus); }
CommandBlock ReadPaperEjectState() { return BuildCommand(CommandId::ReadPaperEjectState); }
CommandBlock SendEventRecord() { return BuildCommand(CommandId::SendEventRecord); }
CommandBlock WriteServicePage() { return BuildCommand(CommandId::WriteServicePage); }
CommandBlock WriteServiceUserPage() { return BuildCommand(CommandId::WriteServiceUserPage); }
// The length must be 0, as the command has no data phase and BuildCommand would throw on anything
// else.
CommandBlock EraseFlashBlock(std::uint32_t address) { return WithAddress(CommandId::EraseFlashBlock, address, 0); }

CommandBlock WriteFlash(std::uint32_t address, std::uint32_t length)
{
    return WithAddress(CommandId::WriteFlash, address, length);
}

CommandBlock ReadFlash(std::uint32_t address, std::uint32_t length)
{
    return WithAddress(CommandId::ReadFlash, address, length);
}

CommandBlock ObjectPosition(std::uint8_t positionType)
{
    CommandBlock b = BuildCommand(CommandId::ObjectPosition);
    // The mask keeps a larger value out of the upper bits of byte 1: 9 is sent as 1.
    b.cdb.SetByte(1, positionType & 7u);
    return b;
}

CommandBlock ReadMemory(std::uint32_t address, std::uint32_t length)
{
    return WithAddress(CommandId::ReadMemory, address, length);
}

CommandBlock WriteMemory(std::uint32_t address, std::uint32_t length)
{
    return WithAddress(CommandId::WriteMemory, address, length);
}

CommandBlock StartShading() { return BuildCommand(CommandId::StartShading); }
CommandBlock ReadShadingStatus() { return BuildCommand(CommandId::ReadShadingStatus); }
CommandBlock ReadScanModePage() { return BuildCommand(CommandId::ReadScanModePage); }
// The page length is both byte 4 and the buffer size, so the 90-byte page sends 5Ah.
CommandBlock DefineScanMode(std::uint8_t pageLength) { return BuildCommand(CommandId::DefineScanMode, pageLength); }
CommandBlock ReadAdjustData() { return BuildCommand(CommandId::ReadAdjustData); }
CommandBlock WriteAdjustData() { return BuildCommand(CommandId::WriteAdjustData); }

CommandBlock SendModeE9(std::uint16_t selector, std::uint32_t length)
{
    CommandBlock b = BuildCommand(CommandId::SendModeE9, length);
    // The selector takes bytes 4 and 5, clear of the length that BuildCommand wrote at bytes 6-8.
    b.cdb.SetWord(4, selector);
    return b;
}

// General form for functions given at run time. For equal arguments VendorRead and VendorWrite
// build identical block bytes; only the phase differs, so the transport must take the direction
// from there and not from the block.
CommandBlock VendorRead(std::uint8_t function, std::uint32_t parameter, std::uint32_t length)
{
    return Vendor(CommandId::VendorRead, function, parameter, length);
}

CommandBlock VendorWrite(std::uint8_t function, std::uint32_t parameter, std::uint32_t length)
{
    return Vendor(CommandId::VendorWrite, function, parameter, length);
}

CommandBlock ReadFrontEndRegisters() { return BuildCommand(CommandId::ReadFrontEndRegisters); }
CommandBlock ReadLightAdjMode() { return BuildCommand(CommandId::ReadLightAdjMode); }
CommandBlock WriteLightAdjMode() { return BuildCommand(CommandId::WriteLightAdjMode); }
CommandBlock ReadDfdData() { return BuildCommand(CommandId::ReadDfdData); }
CommandBlock WriteDfdData() { return BuildCommand(CommandId::WriteDfdData); }
CommandBlock ReadUssData() { return BuildCommand(CommandId::ReadUssData); }
CommandBlock GetFactoryScale() { return BuildCommand(CommandId::GetFactoryScale); }
CommandBlock SetFactoryScale() { return BuildCommand(CommandId::SetFactoryScale); }

CommandBlock GetRegistData(std::uint16_t selector)
{
    CommandBlock b = BuildCommand(CommandId::GetRegistData);
    // The selector lies within the parameter bytes 3-5 that Vendor fills; byte 3 keeps the
    // template's 0.
    b.cdb.SetWord(4, selector);
    return b;
}

CommandBlock SetRegistData(std::uint16_t selector)
{
    // The block only selects the target; the four bytes to store go into the data buffer.
    CommandBlock b = BuildCommand(CommandId::SetRegistData);
    b.cdb.SetWord(4, selector);
    return b;
}

CommandBlock GetFeedSensorReference() { return BuildCommand(CommandId::GetFeedSensorReference); }
CommandBlock SetFeedSensorReference() { return BuildCommand(CommandId::SetFeedSensorReference); }
CommandBlock GetFeedSensorValue() { return BuildCommand(CommandId::GetFeedSensorValue); }
// Run and stop share this block, so the difference must be in the three data bytes the caller
// fills in.
CommandBlock MainMotor() { return BuildCommand(CommandId::MainMotor); }
CommandBlock ReadPaperStatus() { return BuildCommand(CommandId::ReadPaperStatus); }
CommandBlock SetLedLighting() { return BuildCommand(CommandId::SetLedLighting); }
CommandBlock ReadSensorStatus() { return BuildCommand(CommandId::ReadSensorStatus); }
// JogMotor and PickMotor differ only in the length, 8 against 3. Building JogMotor with a length
// of 3 would give exactly the PickMotor block, so these lengths must not change.
CommandBlock JogMotor() { return BuildCommand(CommandId::JogMotor); }
CommandBlock PickMotor() { return BuildCommand(CommandId::PickMotor); }
CommandBlock SetOutputBit() { return BuildCommand(CommandId::SetOutputBit); }
CommandBlock FlatbedMotor() { return BuildCommand(CommandId::FlatbedMotor); }
CommandBlock EnterBootMode() { return BuildCommand(CommandId::EnterBootMode); }
CommandBlock EnterAdjustWriteMode() { return BuildCommand(CommandId::EnterAdjustWriteMode); }

CommandBlock ReadConfigItem(std::uint32_t item, std::uint32_t length)
{
    // The item number travels as the 24-bit parameter. WriteConfigItem uses the same function 80h,
    // so here too only the phase separates reading from writing.
    return Vendor(CommandId::ReadConfigItem, 0x80, item, length);
}

CommandBlock WriteConfigItem(std::uint32_t item, std::uint32_t length)
{
    return Vendor(CommandId::WriteConfigItem, 0x80, item, length);
}

CommandBlock ResetScanner() { return BuildCommand(CommandId::ResetScanner); }
CommandBlock SetMonitorMode() { return BuildCommand(CommandId::SetMonitorMode); }
CommandBlock SetCheckOutput() { return BuildCommand(CommandId::SetCheckOutput); }

CommandBlock ReadFirmwareInfo(std::uint16_t module)
{
    CommandBlock b = BuildCommand(CommandId::ReadFirmwareInfo);
    // The module number goes where the other builders put their selector; the reply length stays
    // at the table's 24 bytes.
    b.cdb.SetWord(4, module);
    return b;
}

CommandBlock ReadCheckInput() { return BuildCommand(CommandId::ReadCheckInput); }
CommandBlock SendFunctionFA() { return BuildCommand(CommandId::SendFunctionFA); }
CommandBlock ClearCounters() { return BuildCommand(CommandId::ClearCounters); }

} // namespace cmd
