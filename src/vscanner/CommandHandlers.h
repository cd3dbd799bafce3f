/*
 * Declares the functions that carry out the scanner's commands, all with the signature that
 * CommandHandler names, so a table row can hold any of them as a plain pointer. The dispatcher
 * finds the row by opcode and sub code and checks block length and firmware mode before it calls
 * one. State that must outlast a command belongs in DeviceParts, which is passed in by reference.
 */
#pragma once

#include "vscanner/CommandContext.h"

namespace vscanner {

// A forward declaration is enough while the struct is only passed by reference; a source file that
// touches its members must include DeviceParts.h.
struct DeviceParts;

// The handlers of the command table, by opcode; vendor functions (FFh) by function code.
namespace handlers {
void TestUnitReady(DeviceParts&, CommandContext&);
void RequestSense(DeviceParts&, CommandContext&);
void Inquiry(DeviceParts&, CommandContext&);
void ModeSelect(DeviceParts&, CommandContext&);
void Scan(DeviceParts&, CommandContext&);
void DiagnosticResults(DeviceParts&, CommandContext&);
void SetWindow(DeviceParts&, CommandContext&);
void ReadImage(DeviceParts&, CommandContext&);
void ReadPageEndStatus(DeviceParts&, CommandContext&);
void ReadEventRecord(DeviceParts&, CommandContext&);
void ReadServicePage(DeviceParts&, CommandContext&);
void ReadDfdStatus(DeviceParts&, CommandContext&);
void ReadEjectState(DeviceParts&, CommandContext&);
void SendControlRecord(DeviceParts&, CommandContext&);
void SendServicePage(DeviceParts&, CommandContext&);
void EraseFlash(DeviceParts&, CommandContext&);
// Under the flash's AND rule a write can only clear bits, so a block has to be erased before new
// data reads back as sent.
void WriteFlash(DeviceParts&, CommandContext&);
void ReadFlash(DeviceParts&, CommandContext&);
void ObjectPosition(DeviceParts&, CommandContext&);
void ReadMemory(DeviceParts&, CommandContext&);
void WriteMemory(DeviceParts&, CommandContext&);
void StartShading(DeviceParts&, CommandContext&);
void ReadShadingStatus(DeviceParts&, CommandContext&);
void ReadScanModePage(DeviceParts&, CommandContext&);
void DefineScanModePage(DeviceParts&, CommandContext&);
void ReadAdjustData(DeviceParts&, CommandContext&);
void WriteAdjustData(DeviceParts&, CommandContext&);
void SendModeE9(DeviceParts&, CommandContext&);

// FFh vendor functions.
void FrontEndRegisters(DeviceParts&, CommandContext&);   // 10h
void ReadLightAdjMode(DeviceParts&, CommandContext&);    // 1Eh
void WriteLightAdjMode(DeviceParts&, CommandContext&);   // 1Fh
void ReadDfdData(DeviceParts&, CommandContext&);         // 20h
void WriteDfdData(DeviceParts&, CommandContext&);        // 21h
void ReadUssData(DeviceParts&, CommandContext&);         // 29h
void GetFactoryScale(DeviceParts&, CommandContext&);     // 43h
void SetFactoryScale(DeviceParts&, CommandContext&);     // 44h
void GetRegistData(DeviceParts&, CommandContext&);       // 47h
void SetRegistData(DeviceParts&, CommandContext&);       // 48h
void GetFeedSensorReference(DeviceParts&, CommandContext&);  // 4Dh
void SetFeedSensorReference(DeviceParts&, CommandContext&);  // 4Eh
void GetFeedSensorValue(DeviceParts&, CommandContext&);  // 4Fh
void MainMotor(DeviceParts&, CommandContext&);           // 50h
void ReadPaperStatus(DeviceParts&, CommandContext&);     // 52h
void SetLedLighting(DeviceParts&, CommandContext&);      // 53h
void ReadSensorStatus(DeviceParts&, CommandContext&);    // 55h
void PickOrJogMotor(DeviceParts&, CommandContext&);      // 5Eh
void OutputOrFlatbed(DeviceParts&, CommandContext&);     // 5Fh
// Entering the boot program keeps the connection: CFirmwareState::EnterBoot changes the mode and
// the busy time but not the generation.
void EnterBootMode(DeviceParts&, CommandContext&);       // 65h, 66h
// One function code serves both directions, and the item number tells them apart: CConfigItems
// reads item 158 and writes the same value as item 168.
void ConfigItem(DeviceParts&, CommandContext&);          // 80h
void ResetScanner(DeviceParts&, CommandContext&);        // C7h
void SetMonitorMode(DeviceParts&, CommandContext&);      // C9h
void SetCheckOutput(DeviceParts&, CommandContext&);      // CCh
void ReadFirmwareInfo(DeviceParts&, CommandContext&);    // CFh
void ReadCheckInput(DeviceParts&, CommandContext&);      // D6h
void NoOperation(DeviceParts&, CommandContext&);         // FAh
void ClearCounters(DeviceParts&, CommandContext&);       // FCh
} // namespace handlers

} // namespace vscanner
