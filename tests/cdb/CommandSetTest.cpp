/*
 * Pins the command blocks that the cmd builders produce, byte for byte, together with the
 * direction and size of the data buffer that goes with each. One table drives the main test: a row
 * holds a builder to call and the hex text it must give, so covering a new command takes one more
 * row. While it works through the rows, that test collects the ids of the blocks built, then walks
 * CommandSet() and fails for a definition that no row reached. The smaller tests after it look at
 * a definition's template, at two block subclasses and at the length check in BuildCommand.
 */
#include "cdb/CDB_Read.h"
#include "cdb/CDB_SetWindow.h"
#include "cdb/CommandSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Gives two upper-case digits per byte with one space between bytes and none at the end, the same
// form as the block strings in the table, so blocks compare as text and a failure prints both
// sides readably. The bytes 0x12, 0x01, 0xF0 become "12 01 F0"; an empty array becomes an empty
// string.
std::string Hex(const CByteArray& a)
{
    std::ostringstream s;
    s << std::hex << std::uppercase;
    for (std::size_t i = 0; i < a.GetSize(); ++i) {
        if (i)
            s << ' ';
        // The width is used up by the next output, so it is set for each byte and after the space.
        // Set before the space it would pad that instead, and 5 would come out as "5" rather than
        // "05".
        s.width(2);
        s.fill('0');
        // Widened to unsigned so that the stream prints a number; a plain byte would be written as
        // a character.
        s << unsigned{a[i]};
    }
    return s.str();
}

// One expected command. The builder is held as a callable without arguments, so builders that need
// none are listed by name and the others sit in a lambda that fixes their arguments.
struct Case {
    const char* what;
    std::function<CommandBlock()> build;
    const char* block;
    DataPhase phase;
    // Bytes the builder must allocate for the data phase, 0 when there is none. It is checked
    // apart from the length inside the block, which sits in byte 4 of a six-byte block and in
    // bytes 6 to 8 of a ten-byte one.
    std::size_t dataSize;
};

// Direction is seen from the host: the read commands in the table use In and the write commands
// use Out.
constexpr DataPhase N = DataPhase::None;
constexpr DataPhase I = DataPhase::In;
constexpr DataPhase O = DataPhase::Out;

// The table is built on the first call and then kept, so the returned reference stays valid and no
// initialisation order between source files matters.
const std::vector<Case>& Cases()
{
    // Arguments are picked so that a swapped or lost byte shows. ReadFlash(0xFFEEDDCC, 0x123) must
    // put FF EE DD CC in bytes 2 to 5 and the length 00 01 23 in bytes 6 to 8, and
    // ObjectPosition(0xFC) must keep FCh & 7 = 4. In the FFh group byte 2 is the function code,
    // but it does not identify a command alone: 5Eh is JogMotor with 8 bytes and PickMotor with 3,
    // and 80h both reads and writes a configuration item, told apart by the data phase.
    static const std::vector<Case> cases = {
        {"TestUnitReady", cmd::TestUnitReady, "00 00 00 00 00 00", N, 0},
        {"Inquiry 36", [] { return cmd::Inquiry(36); }, "12 00 00 00 24 00", I, 36},
        {"Inquiry 48", [] { return cmd::Inquiry(48); }, "12 00 00 00 30 00", I, 48},
        {"ReadVitalProductData", cmd::ReadVitalProductData, "12 01 F0 00 1E 00", I, 30},
        {"SetMeasurementUnit", cmd::SetMeasurementUnit, "15 10 00 00 0C 00", O, 12},
        {"Scan 2 windows", [] { return cmd::Scan(2); }, "1B 00 00 00 02 00", O, 2},
        {"ReadErrorCode", cmd::ReadErrorCode, "1C 00 00 00 08 00", I, 8},
        {"SetWindow", cmd::SetWindow, "24 00 00 00 00 00 00 00 34 00", O, 52},
        {"ReadImage 1 MiB keeps the low 24 bits", [] { return cmd::ReadImage(1u << 20); },
         "28 00 00 00 00 00 10 00 00 00", I, 1u << 20},
        {"ReadImage 300 bytes", [] { return cmd::ReadImage(300); }, "28 00 00 00 00 00 00 01 2C 00", I, 300},
        {"ReadPageEndStatus", cmd::ReadPageEndStatus, "28 00 80 00 00 00 00 00 10 00", I, 16},
        {"ReadEventRecords", cmd::ReadEventRecords, "28 00 84 00 00 00 00 00 08 00", I, 8},
        {"ReadServicePage", cmd::ReadServicePage, "28 00 8C 00 00 00 00 00 80 00", I, 128},
        {"ReadServiceUserPage", cmd::ReadServiceUserPage, "28 00 8C 00 00 01 00 00 80 00", I, 128},
        {"ReadDfdStatus", cmd::ReadDfdStatus, "28 00 99 00 00 00 00 00 10 00", I, 16},
        {"ReadPaperEjectState", cmd::ReadPaperEjectState, "28 00 A1 00 00 00 00 00 01 00", I, 1},
        {"SendEventRecord", cmd::SendEventRecord, "2A 00 84 00 00 00 00 00 08 00", O, 8},
        {"WriteServicePage", cmd::WriteServicePage, "2A 00 8C 00 00 00 00 00 80 00", O, 128},
        {"WriteServiceUserPage", cmd::WriteServiceUserPage, "2A 00 8C 00 00 01 00 00 80 00", O, 128},
        {"EraseFlashBlock", [] { return cmd::EraseFlashBlock(0x00FE0000u); }, "2C 00 00 FE 00 00 00 00 00 00", N, 0},
        {"WriteFlash", [] { return cmd::WriteFlash(0x12345678u, 1024); }, "2D 00 12 34 56 78 00 04 00 00", O, 1024},
        {"ReadFlash", [] { return cmd::ReadFlash(0xFFEEDDCCu, 0x123); }, "2E 00 FF EE DD CC 00 01 23 00", I, 0x123},
        {"ObjectPosition 5", [] { return cmd::ObjectPosition(5); }, "31 05 00 00 00 00 00 00 00 00", N, 0},
        {"ObjectPosition keeps 3 bits", [] { return cmd::ObjectPosition(0xFC); }, "31 04 00 00 00 00 00 00 00 00", N, 0},
        {"ReadMemory", [] { return cmd::ReadMemory(0x00200010u, 4); }, "3B 00 00 20 00 10 00 00 04 00", I, 4},
        {"WriteMemory", [] { return cmd::WriteMemory(0x00200010u, 2); }, "3C 00 00 20 00 10 00 00 02 00", O, 2},
        {"StartShading", cmd::StartShading, "C2 00 00 00 00 00", N, 0},
        {"ReadShadingStatus", cmd::ReadShadingStatus, "C5 00 00 00 08 00", I, 8},
        {"ReadScanModePage", cmd::ReadScanModePage, "D5 10 32 00 14 00", I, 20},
        {"DefineScanMode 20", [] { return cmd::DefineScanMode(20); }, "D6 10 00 00 14 00", O, 20},
        {"DefineScanMode imprinter", [] { return cmd::DefineScanMode(90); }, "D6 10 00 00 5A 00", O, 90},
        {"ReadAdjustData", cmd::ReadAdjustData, "E0 00 00 00 00 03 00 00 28 00", I, 40},
        {"WriteAdjustData", cmd::WriteAdjustData, "E1 00 00 00 00 03 00 00 28 00", O, 40},
        {"SendModeE9 default", [] { return cmd::SendModeE9(); }, "E9 00 00 00 00 03 00 00 04 00", O, 4},
        {"SendModeE9 selector", [] { return cmd::SendModeE9(0x0102, 6); }, "E9 00 00 00 01 02 00 00 06 00", O, 6},
        {"VendorRead", [] { return cmd::VendorRead(0x80, 0xFF, 1024); }, "FF 00 80 00 00 FF 00 04 00 00", I, 1024},
        {"VendorWrite", [] { return cmd::VendorWrite(0x12, 0x345678, 3); }, "FF 00 12 34 56 78 00 00 03 00", O, 3},
        {"ReadFrontEndRegisters", cmd::ReadFrontEndRegisters, "FF 00 10 00 00 00 00 00 20 00", I, 32},
        {"ReadLightAdjMode", cmd::ReadLightAdjMode, "FF 00 1E 00 00 00 00 00 B0 00", I, 176},
        {"WriteLightAdjMode", cmd::WriteLightAdjMode, "FF 00 1F 00 00 00 00 00 B0 00", O, 176},
        {"ReadDfdData", cmd::ReadDfdData, "FF 00 20 00 00 00 00 00 40 00", I, 64},
        {"WriteDfdData", cmd::WriteDfdData, "FF 00 21 00 00 00 00 00 40 00", O, 64},
        {"ReadUssData", cmd::ReadUssData, "FF 00 29 00 00 00 00 00 80 00", I, 128},
        {"GetFactoryScale", cmd::GetFactoryScale, "FF 00 43 00 00 00 00 00 02 00", I, 2},
        {"SetFactoryScale", cmd::SetFactoryScale, "FF 00 44 00 00 00 00 00 02 00", O, 2},
        {"GetRegistData main", [] { return cmd::GetRegistData(0); }, "FF 00 47 00 00 00 00 00 04 00", I, 4},
        {"GetRegistData imprinter", [] { return cmd::GetRegistData(1); }, "FF 00 47 00 00 01 00 00 04 00", I, 4},
        {"SetRegistData imprinter", [] { return cmd::SetRegistData(1); }, "FF 00 48 00 00 01 00 00 04 00", O, 4},
        {"GetFeedSensorReference", cmd::GetFeedSensorReference, "FF 00 4D 00 00 00 00 00 02 00", I, 2},
        {"SetFeedSensorReference", cmd::SetFeedSensorReference, "FF 00 4E 00 00 00 00 00 02 00", O, 2},
        {"GetFeedSensorValue", cmd::GetFeedSensorValue, "FF 00 4F 00 00 00 00 00 02 00", I, 2},
        {"MainMotor", cmd::MainMotor, "FF 00 50 00 00 00 00 00 03 00", O, 3},
        {"ReadPaperStatus is sent with 4", cmd::ReadPaperStatus, "FF 00 52 00 00 00 00 00 04 00", I, 4},
        {"SetLedLighting", cmd::SetLedLighting, "FF 00 53 00 00 00 00 00 05 00", O, 5},
        {"ReadSensorStatus", cmd::ReadSensorStatus, "FF 00 55 00 00 00 00 00 10 00", I, 16},
        {"JogMotor is 5Eh with 8", cmd::JogMotor, "FF 00 5E 00 00 00 00 00 08 00", O, 8},
        {"PickMotor is 5Eh with 3", cmd::PickMotor, "FF 00 5E 00 00 00 00 00 03 00", O, 3},
        {"SetOutputBit is 5Fh with 1", cmd::SetOutputBit, "FF 00 5F 00 00 00 00 00 01 00", O, 1},
        {"FlatbedMotor is 5Fh with 3", cmd::FlatbedMotor, "FF 00 5F 00 00 00 00 00 03 00", O, 3},
        {"EnterBootMode", cmd::EnterBootMode, "FF 00 65 00 00 00 00 00 00 00", N, 0},
        {"EnterAdjustWriteMode", cmd::EnterAdjustWriteMode, "FF 00 66 00 00 00 00 00 00 00", N, 0},
        {"ReadConfigItem 80", [] { return cmd::ReadConfigItem(80, 1); }, "FF 00 80 00 00 50 00 00 01 00", I, 1},
        {"WriteConfigItem 81", [] { return cmd::WriteConfigItem(81, 1); }, "FF 00 80 00 00 51 00 00 01 00", O, 1},
        {"ResetScanner", cmd::ResetScanner, "FF 00 C7 00 00 00 00 00 00 00", N, 0},
        {"SetMonitorMode", cmd::SetMonitorMode, "FF 00 C9 00 00 00 00 00 01 00", O, 1},
        {"SetCheckOutput", cmd::SetCheckOutput, "FF 00 CC 00 00 00 00 00 01 00", O, 1},
        {"ReadFirmwareInfo module 3", [] { return cmd::ReadFirmwareInfo(3); }, "FF 00 CF 00 00 03 00 00 18 00", I, 24},
        {"ReadCheckInput", cmd::ReadCheckInput, "FF 00 D6 00 00 00 00 00 0A 00", I, 10},
        {"SendFunctionFA", cmd::SendFunctionFA, "FF 00 FA 00 00 00 00 00 00 00", N, 0},
        {"ClearCounters", cmd::ClearCounters, "FF 00 FC 00 00 00 00 00 00 00", N, 0},
    };
    return cases;
}

// Checks in two directions: each row against the block it builds, then each definition against the
// rows. The second part goes by id, so several rows may build the same command, as the two Inquiry
// sizes do, and one row is enough to cover it.
TEST(CommandSet, EveryBlockByteForByteWithItsDataBuffer)
{
    std::set<CommandId> seen;
    for (const Case& c : Cases()) {
        // Names the row in the failures below. The loop carries on after a failed expectation, so
        // without it a mismatch could not be tied to a command.
        SCOPED_TRACE(c.what);
        const CommandBlock b = c.build();
        seen.insert(b.def->id);
        EXPECT_EQ(Hex(b.cdb), c.block);
        EXPECT_EQ(b.phase, c.phase);
        // The phase is stored in the block and in its definition. Comparing both catches a block
        // that matches its row but has drifted from its definition.
        EXPECT_EQ(b.phase, b.def->phase);
        EXPECT_EQ(b.data.GetSize(), c.dataSize);
        // Unsigned bytes cannot cancel each other out, so a sum of 0 means that each one is 0.
        // Even 1 MiB of FFh adds up to just 267386880, which fits in 32 bits.
        EXPECT_EQ(b.data.Sum(), 0u) << "data buffer must start zero-filled";
    }
    // Has to follow the loop, because the set of ids is complete only then. EXPECT instead of
    // ASSERT lists all uncovered definitions in one run.
    for (const CommandDef& d : CommandSet())
        EXPECT_TRUE(seen.count(d.id)) << d.name << " has no case above";
}

// For this command the definition's length, not the template's length byte, ends up in the block:
// the row in the table shows 4 in byte 8. Code that took the length from the template would ask
// for 2 bytes. Both numbers are pinned here, so changing either one fails.
TEST(CommandSet, TemplateOfFunction52hSaysTwoButTheBlockCarriesFour)
{
    const CommandDef& d = GetCommandDef(CommandId::ReadPaperStatus);
    EXPECT_EQ(d.templ[8], 2);
    EXPECT_EQ(d.length, 4u);
}

// A default-constructed subclass must already hold its template. For CCDB_Read that is the opcode
// 28h with a length still at zero, while CCDB_SetWindow is complete, including the length 34h =
// 52, and so equals the block from the builder.
TEST(CommandSet, CommandBlockSubclassesCopyTheirTemplates)
{
    EXPECT_EQ(Hex(CCDB_Read()), "28 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(CCDB_SetWindow()), Hex(cmd::SetWindow().cdb));
}

// The length argument has to agree with the definition: a command of variable length needs one,
// and a command without a data phase refuses one. The last line gives ReadMemory a length and
// succeeds, which shows that the first throw comes from the missing length and not from the
// command.
TEST(CommandSet, MisusedGenericBuilderIsRejected)
{
    EXPECT_THROW(BuildCommand(CommandId::ReadMemory), std::invalid_argument); // needs a length
    EXPECT_THROW(BuildCommand(CommandId::TestUnitReady, 4), std::invalid_argument); // no data phase
    EXPECT_EQ(BuildCommand(CommandId::ReadMemory, 16).data.GetSize(), 16u);
}

} // namespace
