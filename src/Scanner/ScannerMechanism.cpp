/*
 * Runs the motors, output bits, LEDs, memory access and firmware modes of the scanner. Motor,
 * output and LED methods take a command block, fill its data part and send it with Execute. Memory
 * methods hand a separate buffer to ExecuteRead or ExecuteWrite, and the byte, word and long
 * helpers wrap them for single values. Output bits go through a shadow byte that is shared by the
 * scanner objects of the process and guarded by a lock.
 */
#include "Scanner/Scanner.h"

#include "cdb/MechanismData.h"

#include <mutex>

namespace {

// The scanner's output byte (clutch, shutter, flapper) as last sent, and its lock.
std::mutex g_outputLock;
// Starts at 0 without a query to the device, so until the first SetOutputBit succeeds it is an
// assumption and not a reading.
std::uint8_t g_outputShadow = 0;

} // namespace

// ---------------------------------------------------------------------------------------
// Mechanism

void CScanner::MainMotorRun(std::uint32_t speed, bool reverse, bool colour)
{
    CommandBlock b = cmd::MainMotor();
    b.data = mechdata::MotorRun(speed, reverse, colour);
    Execute(b);
}

void CScanner::MainMotorStop()
{
    CommandBlock b = cmd::MainMotor();
    b.data = mechdata::MotorStop();
    Execute(b);
}

void CScanner::PickMotorRun(std::uint32_t speed, bool reverse, bool colour)
{
    CommandBlock b = cmd::PickMotor();
    b.data = mechdata::MotorRun(speed, reverse, colour);
    Execute(b);
}

void CScanner::PickMotorStop()
{
    CommandBlock b = cmd::PickMotor();
    b.data = mechdata::MotorStop();
    Execute(b);
}

// Takes colour before reverse, the opposite of MainMotorRun and PickMotorRun. Both are bool, so
// swapped arguments compile without a message.
void CScanner::FlatbedMotorRun(bool colour, bool reverse)
{
    CommandBlock b = cmd::FlatbedMotor();
    b.data = mechdata::FlatbedMotorRun(colour, reverse);
    Execute(b);
}

void CScanner::FlatbedMotorStop()
{
    CommandBlock b = cmd::FlatbedMotor();
    b.data = mechdata::MotorStop();
    Execute(b);
}

void CScanner::JogMotorRun(std::uint16_t speed, std::uint16_t second, bool flag)
{
    CommandBlock b = cmd::JogMotor();
    b.data = mechdata::JogMotor(true, speed, second, flag);
    Execute(b);
}

// The jog motor does not use the MotorStop data of the other motors: it is stopped with its run
// data, the first flag false and the remaining values zero.
void CScanner::JogMotorStop()
{
    CommandBlock b = cmd::JogMotor();
    b.data = mechdata::JogMotor(false, 0, 0, false);
    Execute(b);
}

void CScanner::SetOutputBit(std::uint8_t mask, bool on)
{
    // A mutex in place of the spin lock: changes of the byte stay serialised, and a failed
    // command cannot leave the lock taken.
    std::lock_guard lock(g_outputLock);
    // The command carries the whole output byte, so the new value is worked out from the last one
    // sent and not from mask alone.
    const std::uint8_t next = mechdata::OutputByte(g_outputShadow, mask, on);
    CommandBlock b = cmd::SetOutputBit();
    b.data.SetByte(0, next);
    Execute(b);
    // Updated only once Execute has returned: if the command throws, the shadow still holds the
    // byte that was last sent successfully.
    g_outputShadow = next;
}

// SetOutputBit holds the same lock while its command runs, so this call waits for a change in
// progress and then returns the byte that resulted.
std::uint8_t CScanner::GetOutputShadow()
{
    std::lock_guard lock(g_outputLock);
    return g_outputShadow;
}

// The unnamed flags are accepted and have no effect; only the named ones reach the LED data.
void CScanner::SetLedLighting(bool frontRed, bool frontGreen, bool frontBlue, bool backRed, bool backGreen,
                              bool backBlue, bool, bool, bool, bool, bool, bool, bool mode)
{
    mechdata::LedFlags f;
    f.frontRed = frontRed;
    f.frontGreen = frontGreen;
    f.frontBlue = frontBlue;
    f.backRed = backRed;
    f.backGreen = backGreen;
    f.backBlue = backBlue;
    f.mode = mode;
    CommandBlock b = cmd::SetLedLighting();
    b.data = mechdata::LedLighting(f);
    Execute(b);
}

// ---------------------------------------------------------------------------------------
// Memory and firmware modes

void CScanner::ReadMemory(std::uint32_t address, CMsgBuffer& buffer)
{
    CommandBlock b = cmd::ReadMemory(address, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteRead(b.cdb, buffer);
}

void CScanner::WriteMemory(std::uint32_t address, const CMsgBuffer& buffer)
{
    CommandBlock b = cmd::WriteMemory(address, static_cast<std::uint32_t>(buffer.GetSize()));
    ExecuteWrite(b.cdb, buffer);
}

std::uint8_t CScanner::ReadMemoryByte(std::uint32_t address)
{
    // The size given here makes ReadMemory ask for exactly one byte; the word and long versions
    // differ only in using 2 and 4.
    CMsgBuffer v(1);
    ReadMemory(address, v);
    return v.GetByte(0);
}

std::uint16_t CScanner::ReadMemoryWord(std::uint32_t address)
{
    CMsgBuffer v(2);
    ReadMemory(address, v);
    return v.GetWord(0);
}

std::uint32_t CScanner::ReadMemoryLong(std::uint32_t address)
{
    CMsgBuffer v(4);
    ReadMemory(address, v);
    return v.GetLong(0);
}

void CScanner::WriteMemoryByte(std::uint32_t address, std::uint8_t value)
{
    CMsgBuffer v(1);
    v.SetByte(0, value);
    WriteMemory(address, v);
}

// SetWord lays out the bytes and GetWord takes them apart in ReadMemoryWord, so the byte order has
// to be changed in both or in neither.
void CScanner::WriteMemoryWord(std::uint32_t address, std::uint16_t value)
{
    CMsgBuffer v(2);
    v.SetWord(0, value);
    WriteMemory(address, v);
}

void CScanner::WriteMemoryLong(std::uint32_t address, std::uint32_t value)
{
    CMsgBuffer v(4);
    v.SetLong(0, value);
    WriteMemory(address, v);
}

// The buffer is a bare pointer, so the caller must provide at least length bytes. The same length
// goes into the command and the transfer, which keeps the two in agreement.
void CScanner::VendorRead(std::uint8_t function, std::uint32_t parameter, std::uint8_t* buffer, std::uint32_t length)
{
    CommandBlock b = cmd::VendorRead(function, parameter, length);
    ReadCommand(b.cdb, buffer, length);
}

void CScanner::VendorWrite(std::uint8_t function, std::uint32_t parameter, const std::uint8_t* buffer,
                           std::uint32_t length)
{
    CommandBlock b = cmd::VendorWrite(function, parameter, length);
    WriteCommand(b.cdb, buffer, length);
}

void CScanner::EnterBootMode()
{
    CommandBlock b = cmd::EnterBootMode();
    Execute(b);
}

void CScanner::EnterAdjustWriteMode()
{
    CommandBlock b = cmd::EnterAdjustWriteMode();
    Execute(b);
}

void CScanner::ResetScanner()
{
    CommandBlock b = cmd::ResetScanner();
    Execute(b);
}
