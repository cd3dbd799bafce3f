/*
 * Routes a command block to the handler that serves it, and rejects blocks that no handler may
 * see. The constructor fills a table of rows; Dispatch takes the opcode and a sub code from the
 * block, looks up the row, checks it against the firmware mode and the block length, and only then
 * calls the handler. Rejections leave as a thrown CSenseError before the handler has run, so a
 * rejected command changes nothing in the device parts. After construction the table is only read
 * here.
 */
#include "vscanner/CommandDispatcher.h"

#include "vscanner/CommandHandlers.h"
#include "vscanner/DeviceParts.h"

#include <algorithm>

namespace vscanner {

CCommandDispatcher::CCommandDispatcher()
{
    using namespace handlers;
    constexpr bool kBoot = true, kMain = false;
    // Each row holds the opcode, the sub code (-1 accepts any), the minimum block length, whether
    // the boot program serves it, the handler and a name. The first match wins, so a -1 row placed
    // above specific rows of the same opcode would hide them.
    m_table = {
        {0x00, -1, 6, kBoot, TestUnitReady, "TEST UNIT READY"},
        {0x03, -1, 6, kBoot, RequestSense, "REQUEST SENSE"},
        {0x12, -1, 6, kBoot, Inquiry, "INQUIRY"},
        {0x15, -1, 6, kMain, ModeSelect, "MODE SELECT"},
        {0x1B, -1, 6, kMain, Scan, "SCAN"},
        {0x1C, -1, 6, kMain, DiagnosticResults, "RECEIVE DIAGNOSTIC RESULTS"},
        {0x24, -1, 10, kMain, SetWindow, "SET WINDOW"},
        {0x28, 0x00, 10, kMain, ReadImage, "READ image data"},
        {0x28, 0x80, 10, kMain, ReadPageEndStatus, "READ end-of-page status"},
        {0x28, 0x84, 10, kMain, ReadEventRecord, "READ event record"},
        {0x28, 0x8C, 10, kMain, ReadServicePage, "READ service page"},
        {0x28, 0x99, 10, kMain, ReadDfdStatus, "READ double-feed status"},
        {0x28, 0xA1, 10, kMain, ReadEjectState, "READ paper eject state"},
        {0x2A, 0x84, 10, kMain, SendControlRecord, "SEND control record"},
        {0x2A, 0x8C, 10, kMain, SendServicePage, "SEND service page"},
        {0x2C, -1, 10, kBoot, EraseFlash, "ERASE flash block"},
        {0x2D, -1, 10, kBoot, WriteFlash, "WRITE flash"},
        {0x2E, -1, 10, kBoot, ReadFlash, "READ flash"},
        {0x31, -1, 10, kMain, ObjectPosition, "OBJECT POSITION"},
        {0x3B, -1, 10, kMain, ReadMemory, "READ MEMORY"},
        {0x3C, -1, 10, kMain, WriteMemory, "WRITE MEMORY"},
        {0xC2, -1, 6, kMain, StartShading, "START SHADING"},
        {0xC5, -1, 6, kMain, ReadShadingStatus, "READ SHADING STATUS"},
        {0xD5, -1, 6, kMain, ReadScanModePage, "READ scan-mode page"},
        {0xD6, -1, 6, kMain, DefineScanModePage, "DEFINE scan-mode page"},
        {0xE0, -1, 10, kMain, ReadAdjustData, "READ adjustment data"},
        {0xE1, -1, 10, kMain, WriteAdjustData, "WRITE adjustment data"},
        {0xE9, -1, 10, kMain, SendModeE9, "SEND mode E9"},
        {0xFF, 0x10, 10, kMain, FrontEndRegisters, "front-end registers"},
        {0xFF, 0x1E, 10, kMain, ReadLightAdjMode, "read light adjustment page"},
        {0xFF, 0x1F, 10, kMain, WriteLightAdjMode, "write light adjustment page"},
        {0xFF, 0x20, 10, kMain, ReadDfdData, "read double-feed data"},
        {0xFF, 0x21, 10, kMain, WriteDfdData, "write double-feed data"},
        {0xFF, 0x29, 10, kMain, ReadUssData, "read ultrasonic data"},
        {0xFF, 0x43, 10, kMain, GetFactoryScale, "get factory scale"},
        {0xFF, 0x44, 10, kMain, SetFactoryScale, "set factory scale"},
        {0xFF, 0x47, 10, kMain, GetRegistData, "get registration data"},
        {0xFF, 0x48, 10, kMain, SetRegistData, "set registration data"},
        {0xFF, 0x4D, 10, kMain, GetFeedSensorReference, "get feed sensor reference"},
        {0xFF, 0x4E, 10, kMain, SetFeedSensorReference, "set feed sensor reference"},
        {0xFF, 0x4F, 10, kMain, GetFeedSensorValue, "get feed sensor value"},
        {0xFF, 0x50, 10, kMain, MainMotor, "main motor"},
        {0xFF, 0x52, 10, kMain, ReadPaperStatus, "paper status"},
        {0xFF, 0x53, 10, kMain, SetLedLighting, "LED lighting"},
        {0xFF, 0x55, 10, kMain, ReadSensorStatus, "sensor status"},
        {0xFF, 0x5E, 10, kMain, PickOrJogMotor, "pickup / jog motor"},
        {0xFF, 0x5F, 10, kMain, OutputOrFlatbed, "output byte / flatbed motor"},
        {0xFF, 0x65, 10, kBoot, EnterBootMode, "enter boot program"},
        {0xFF, 0x66, 10, kBoot, EnterBootMode, "enter adjustment write mode"},
        {0xFF, 0x80, 10, kMain, ConfigItem, "configuration item"},
        {0xFF, 0xC7, 10, kBoot, ResetScanner, "reset"},
        {0xFF, 0xC9, 10, kMain, SetMonitorMode, "monitor mode"},
        {0xFF, 0xCC, 10, kMain, SetCheckOutput, "check output"},
        {0xFF, 0xCF, 10, kMain, ReadFirmwareInfo, "firmware module information"},
        {0xFF, 0xD6, 10, kMain, ReadCheckInput, "check input"},
        {0xFF, 0xFA, 10, kMain, NoOperation, "function FAh"},
        {0xFF, 0xFC, 10, kMain, ClearCounters, "clear counters"},
    };
}

// Returns -1 when the block has no sub code or is too short to hold it. Such a block can match
// only rows that accept any sub code: a two-byte FFh block finds none.
int CCommandDispatcher::SubCode(std::span<const std::uint8_t> cdb)
{
    if (cdb.size() > 2 && (cdb[0] == 0xFF || cdb[0] == 0x28 || cdb[0] == 0x2A)) {
        return cdb[2];
    }
    // Bit 0 of byte 1 says that byte 2 names a page. The 12h row accepts any sub code, so every
    // page still reaches the same handler.
    if (cdb.size() > 2 && cdb[0] == 0x12 && (cdb[1] & 0x01) != 0) {
        return cdb[2];  // vital product data page
    }
    if (cdb.size() > 1 && cdb[0] == 0x31) {
        return cdb[1] & 0x07;  // position type
    }
    return -1;
}

// The result points into m_table, so it stays valid only while the table is unchanged; null means
// no row fits.
const CommandEntry* CCommandDispatcher::Find(std::uint8_t opcode, int sub) const
{
    for (const auto& e : m_table) {
        if (e.opcode == opcode && (e.sub < 0 || e.sub == sub)) {
            return &e;
        }
    }
    return nullptr;
}

void CCommandDispatcher::Dispatch(DeviceParts& parts, CommandContext& ctx) const
{
    if (ctx.cdb.empty()) {
        throw CSenseError(sense::kInvalidOpcode);
    }
    const std::uint8_t opcode = ctx.cdb[0];
    const CommandEntry* e = Find(opcode, SubCode(ctx.cdb));
    const bool boot = parts.firmware.Mode() == FirmwareMode::Boot;
    if (e == nullptr) {
        // Tells a known opcode with an unknown sub code from an unknown opcode. In main mode 28h
        // with 55h in byte 2 gives kInvalidCdbField, while 77h gives kInvalidOpcode; in boot mode
        // both give kInvalidOpcode.
        const bool knownOpcode = Find(opcode, -1) != nullptr ||
                                 std::any_of(m_table.begin(), m_table.end(), [&](const CommandEntry& x) { return x.opcode == opcode; });
        throw CSenseError(knownOpcode && !boot ? sense::kInvalidCdbField : sense::kInvalidOpcode);
    }
    // In boot mode a main-only command looks just like an unknown opcode. This comes before the
    // length check, so a short main-only block also reports the opcode.
    if (boot && !e->servedByBootProgram) {
        throw CSenseError(sense::kInvalidOpcode);
    }
    // Only a lower bound: longer blocks pass. Without it, CommandContext::Byte would read the
    // missing bytes as zero and the handler would act on them.
    if (ctx.cdb.size() < e->cdbLength) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    e->handler(parts, ctx);
    // Handlers may produce more than the host can take; 96 bytes with a dataInLength of 36 are cut
    // to the first 36. Shorter data is not padded, and bytes written to the lent buffer are not
    // touched here.
    if (ctx.dataIn.size() > ctx.dataInLength) {
        ctx.dataIn.resize(ctx.dataInLength);
    }
}

} // namespace vscanner
