/*
 * Reads sensors and configuration items and switches device functions. Exchanges of fixed size use
 * the data block inside the command and go through Execute; where the caller sets the size, a
 * buffer goes to ExecuteRead or ExecuteWrite. Helpers in devdata decode several of the raw blocks.
 * The DFD value methods all start from ReadDfdData, and changing values means reading the block,
 * patching it and writing it back.
 */
#include "Scanner/Scanner.h"

#include "cdb/DeviceData.h"

#include <algorithm>
#include <cstring>
#include <utility>

// ---------------------------------------------------------------------------------------
// Sensors, configuration items and device functions

std::uint16_t CScanner::GetFeedSensorValue()
{
    CommandBlock b = cmd::GetFeedSensorValue();
    Execute(b);
    return b.data.GetWord(0);
}

// The size of the buffer on entry becomes the length in the command, so it has to match the item
// being read.
void CScanner::ReadConfigItem(std::uint32_t item, CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadConfigItem(item, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteRead(b.cdb, buffer);
}

void CScanner::WriteConfigItem(std::uint32_t item, const CMsgBuffer& buffer)
{
    CommandBlock b = cmd::WriteConfigItem(item, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteWrite(b.cdb, buffer);
}

std::uint8_t CScanner::GetDfdCurrentDac()
{
    CMsgBuffer value(1);
    // The value is read through item 80 but written through item 81 in SetDfdCurrentDac, so the
    // two numbers cannot be merged into one.
    ReadConfigItem(80, value);
    return value.GetByte(0);
}

void CScanner::SetDfdCurrentDac(std::uint8_t value)
{
    CMsgBuffer data(1);
    data.SetByte(0, value);
    WriteConfigItem(81, data);
}

// The length comes from the command's own data block, which replaces whatever the buffer held.
// Callers can therefore pass an empty buffer, as WriteDfdValues does.
void CScanner::ReadDfdData(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadDfdData();
    Execute(b);
    buffer = b.data;
}

void CScanner::WriteDfdData(const CMsgBuffer& buffer)
{
    CommandBlock b = cmd::WriteDfdData();
    // Bounds the copy by both sizes: a longer buffer is cut to the command's block, and a shorter
    // one leaves the rest of the block as the command created it.
    const std::size_t n = std::min(buffer.GetSize(), b.data.GetSize());
    std::memcpy(b.data.GetData(), buffer.GetData(), n);
    Execute(b);
}

void CScanner::WriteDfdValues(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    // The block holds more than the four values: write back what the scanner has.
    CMsgBuffer block;
    ReadDfdData(block);
    // Patched between the two commands; if the read throws, neither the patch nor the write takes
    // place.
    devdata::SetDfdValues(block, a, b, c, d);
    WriteDfdData(block);
}

std::pair<std::uint16_t, std::uint16_t> CScanner::GetDfdValues()
{
    CMsgBuffer block;
    ReadDfdData(block);
    return devdata::GetDfdValues(block);
}

// Reads the whole block anew, so this value and those from GetDfdValues belong to two separate
// readings.
std::uint16_t CScanner::GetDfdValue3()
{
    CMsgBuffer block;
    ReadDfdData(block);
    return devdata::GetDfdValue3(block);
}

std::uint16_t CScanner::ReadDfdStatus()
{
    CommandBlock b = cmd::ReadDfdStatus();
    Execute(b);
    // Decoding depends on the firmware revision, so m_firmwareRevision must be set before this
    // method is used.
    return devdata::DfdLevel(b.data, m_firmwareRevision);
}

void CScanner::ReadUssData(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadUssData();
    Execute(b);
    buffer = b.data;
}

void CScanner::ReadSensorStatus(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadSensorStatus();
    Execute(b);
    buffer = b.data;
}

// Counted from 0, so this is the fourth byte of the status block.
std::uint8_t CScanner::GetSensorStatusByte3()
{
    CMsgBuffer status;
    ReadSensorStatus(status);
    return status.GetByte(3);
}

void CScanner::ReadPaperStatus(CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadPaperStatus();
    Execute(b);
    buffer = b.data;
}

bool CScanner::IsPaperEjecting()
{
    CommandBlock b = cmd::ReadPaperEjectState();
    Execute(b);
    return devdata::IsPaperEjecting(b.data);
}

std::pair<bool, bool> CScanner::ReadCheckInput()
{
    CommandBlock b = cmd::ReadCheckInput();
    Execute(b);
    const devdata::CheckInput in = devdata::DecodeCheckInput(b.data);
    // The first value is the notDetected field, so true there stands for the negative case.
    return {in.notDetected, in.second};
}

// A value of 0xFF goes out as 0x7F; values up to 0x7F pass unchanged.
void CScanner::SetCheckOutput(std::uint8_t value)
{
    CommandBlock b = cmd::SetCheckOutput();
    // Bit 7 is not the tool's to set.
    b.data.SetByte(0, value & 0x7F);
    Execute(b);
}

void CScanner::SetMonitorMode(bool on)
{
    CommandBlock b = cmd::SetMonitorMode();
    b.data.SetByte(0, on ? 1 : 0);
    Execute(b);
}

void CScanner::SendEventRecord(bool flag)
{
    CommandBlock b = cmd::SendEventRecord();
    b.data = devdata::ControlRecord(flag);
    Execute(b);
}

void CScanner::SendModeE9(std::uint16_t selector, const CMsgBuffer& buffer)
{
    CommandBlock b = cmd::SendModeE9(selector, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteWrite(b.cdb, buffer);
}

// Fixed form of the call above: selector 3 with four data bytes, left as CMsgBuffer creates them.
void CScanner::SendModeE9()
{
    SendModeE9(3, CMsgBuffer(4));
}

void CScanner::SendFunctionFA()
{
    CommandBlock b = cmd::SendFunctionFA();
    Execute(b);
}

void CScanner::ClearCounters()
{
    CommandBlock b = cmd::ClearCounters();
    Execute(b);
}
