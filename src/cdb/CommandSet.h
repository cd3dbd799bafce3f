#pragma once

#include "cdb/CDB.h"
#include "cdb/MsgBuffer.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The scanner's command set as data, and one builder per command. A builder returns the
// command block with the variable bytes filled in and the data buffer sized and zero-filled,
// so the scanner object only adds its values and hands both to the transport.

enum class DataPhase { None, In, Out };

enum class CommandId {
    // standard operation codes
    TestUnitReady,
    Inquiry,
    ReadVitalProductData,
    SetMeasurementUnit,
    Scan,
    ReadErrorCode,
    SetWindow,
    ReadImage,
    ReadPageEndStatus,
    ReadEventRecords,
    ReadServicePage,
    ReadServiceUserPage,
    ReadDfdStatus,
    ReadPaperEjectState,
    SendEventRecord,
    WriteServicePage,
    WriteServiceUserPage,
    EraseFlashBlock,
    WriteFlash,
    ReadFlash,
    ObjectPosition,
    ReadMemory,
    WriteMemory,
    // vendor operation codes other than FFh
    StartShading,
    ReadShadingStatus,
    ReadScanModePage,
    DefineScanMode,
    ReadAdjustData,
    WriteAdjustData,
    SendModeE9,
    // vendor function command FFh
    VendorRead,
    VendorWrite,
    ReadFrontEndRegisters,
    ReadLightAdjMode,
    WriteLightAdjMode,
    ReadDfdData,
    WriteDfdData,
    ReadUssData,
    GetFactoryScale,
    SetFactoryScale,
    GetRegistData,
    SetRegistData,
    GetFeedSensorReference,
    SetFeedSensorReference,
    GetFeedSensorValue,
    MainMotor,
    ReadPaperStatus,
    SetLedLighting,
    ReadSensorStatus,
    JogMotor,
    PickMotor,
    SetOutputBit,
    FlatbedMotor,
    EnterBootMode,
    EnterAdjustWriteMode,
    ReadConfigItem,
    WriteConfigItem,
    ResetScanner,
    SetMonitorMode,
    SetCheckOutput,
    ReadFirmwareInfo,
    ReadCheckInput,
    SendFunctionFA,
    ClearCounters,
};

// One command of the set. `length` is the data phase's byte count; kCallerLength marks the
// commands whose length the sending operation supplies. For the commands with a length
// field, the builder writes `length` there: the template's own length byte is kept in the
// table as the scanner's documentation states it (FFh 52h says 2 but is always sent with 4).
struct CommandDef {
    static constexpr std::uint32_t kCallerLength = 0xFFFFFFFFu;

    CommandId id;
    const char* name; // the sending operation(s)
    std::uint8_t templ[10];
    std::uint8_t templLength; // 6 or 10
    DataPhase phase;
    std::uint32_t length;
};

// Every command the tool sends, in the order of the command set.
std::span<const CommandDef> CommandSet();
const CommandDef& GetCommandDef(CommandId id);

// A ready command: its block, the direction of its data phase and the data buffer
// (empty when there is no data phase).
struct CommandBlock {
    const CommandDef* def;
    CCDB cdb;
    DataPhase phase;
    CMsgBuffer data;
};

// Copies the template and, for a command with a data phase, writes `length` into the
// block's length field (byte 4 of a six-byte block, bytes 6-8 of a ten-byte block) and
// sizes the data buffer to it. `length` defaults to the table's; a command of caller's
// length must be given one (std::invalid_argument otherwise).
CommandBlock BuildCommand(CommandId id);
CommandBlock BuildCommand(CommandId id, std::uint32_t length);

namespace cmd {

// standard operation codes
CommandBlock TestUnitReady();
CommandBlock Inquiry(std::uint8_t length); // 36 when identifying, 48 at start-up
CommandBlock ReadVitalProductData();
CommandBlock SetMeasurementUnit();
CommandBlock Scan(std::uint8_t windowCount); // data: 1 or 2 window identifiers
CommandBlock ReadErrorCode();                // detailed hardware error code
CommandBlock SetWindow();
CommandBlock ReadImage(std::uint32_t bufferSize); // 3-byte length: only the low 24 bits are sent
CommandBlock ReadPageEndStatus();
CommandBlock ReadEventRecords();
CommandBlock ReadServicePage();
CommandBlock ReadServiceUserPage();
CommandBlock ReadDfdStatus();
CommandBlock ReadPaperEjectState();
CommandBlock SendEventRecord();
CommandBlock WriteServicePage();
CommandBlock WriteServiceUserPage();
CommandBlock EraseFlashBlock(std::uint32_t address);
CommandBlock WriteFlash(std::uint32_t address, std::uint32_t length);
CommandBlock ReadFlash(std::uint32_t address, std::uint32_t length);
CommandBlock ObjectPosition(std::uint8_t positionType); // low three bits are sent
CommandBlock ReadMemory(std::uint32_t address, std::uint32_t length);
CommandBlock WriteMemory(std::uint32_t address, std::uint32_t length);

// vendor operation codes other than FFh
CommandBlock StartShading();
CommandBlock ReadShadingStatus();
CommandBlock ReadScanModePage();
CommandBlock DefineScanMode(std::uint8_t pageLength); // 20, or 90 for the imprinter page
CommandBlock ReadAdjustData();
CommandBlock WriteAdjustData();
CommandBlock SendModeE9(std::uint16_t selector = 3, std::uint32_t length = 4);

// vendor function command FFh
CommandBlock VendorRead(std::uint8_t function, std::uint32_t parameter, std::uint32_t length);
CommandBlock VendorWrite(std::uint8_t function, std::uint32_t parameter, std::uint32_t length);
CommandBlock ReadFrontEndRegisters();
CommandBlock ReadLightAdjMode();
CommandBlock WriteLightAdjMode();
CommandBlock ReadDfdData();
CommandBlock WriteDfdData();
CommandBlock ReadUssData();
CommandBlock GetFactoryScale();
CommandBlock SetFactoryScale();
CommandBlock GetRegistData(std::uint16_t selector); // 0 main, 1 imprinter
CommandBlock SetRegistData(std::uint16_t selector);
CommandBlock GetFeedSensorReference();
CommandBlock SetFeedSensorReference();
CommandBlock GetFeedSensorValue();
CommandBlock MainMotor();
CommandBlock ReadPaperStatus();
CommandBlock SetLedLighting();
CommandBlock ReadSensorStatus();
CommandBlock JogMotor();
CommandBlock PickMotor();
CommandBlock SetOutputBit();
CommandBlock FlatbedMotor();
CommandBlock EnterBootMode();
CommandBlock EnterAdjustWriteMode();
CommandBlock ReadConfigItem(std::uint32_t item, std::uint32_t length);
CommandBlock WriteConfigItem(std::uint32_t item, std::uint32_t length);
CommandBlock ResetScanner();
CommandBlock SetMonitorMode();
CommandBlock SetCheckOutput();
CommandBlock ReadFirmwareInfo(std::uint16_t module);
CommandBlock ReadCheckInput();
CommandBlock SendFunctionFA();
CommandBlock ClearCounters();

} // namespace cmd
