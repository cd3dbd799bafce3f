// Handlers of the standard opcodes and of the typed READ / SEND, flash, position and memory
// commands.
#include "vscanner/CommandHandlers.h"
#include "vscanner/DeviceParts.h"

#include <algorithm>
#include <string>

namespace vscanner::handlers {

namespace {

// Answers with the first n bytes of data; asking for more than the block holds is 5/24h.
void Reply(CommandContext& ctx, const std::vector<std::uint8_t>& data, std::size_t n)
{
    if (n > data.size()) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    ctx.dataIn.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
}

// Fills exactly width characters: longer text is cut, shorter text gets blanks. The block must
// already reach at + width, since nothing is appended.
void PutText(std::vector<std::uint8_t>& b, std::size_t at, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        b[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
}

// Stores the value most significant byte first into an already sized block: 23622 (5C46h) becomes
// 00 00 5C 46.
void PutLong(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

// The limit is inclusive and shared by WriteFlash and ReadFlash: 10000h bytes pass, 10001h is
// refused with 5/24h.
constexpr std::uint32_t kMaxFlashTransfer = 0x10000;

void RequireBootProgram(const DeviceParts& p)
{
    // The main firmware does not write its own flash: loads run in the boot program.
    if (p.firmware.Mode() != FirmwareMode::Boot) {
        throw CSenseError(sense::kCommandSequence);
    }
}

// Refuses qualifiers above 1 before they reach CServicePages::Page, which would take any nonzero
// value for the user page.
int ServiceQualifier(const CommandContext& ctx)
{
    const std::uint16_t q = ctx.Word(4);
    if (q > 1) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    return q;
}

} // namespace

void TestUnitReady(DeviceParts&, CommandContext&) {}

void RequestSense(DeviceParts& p, CommandContext& ctx)
{
    // Take clears the pending sense whatever length the host asked for, so bytes cut off by a
    // short request cannot be fetched by a second one.
    const SenseBytes s = p.senseData.Take();
    ctx.dataIn.assign(s.begin(), s.begin() + std::min<std::size_t>(s.size(), ctx.TransferLength6()));
}

void Inquiry(DeviceParts& p, CommandContext& ctx)
{
    const std::size_t alloc = ctx.TransferLength6();
    // Bit 0 of byte 1 asks for vital product data. Without it the page code in byte 2 has no use
    // and must be zero.
    if ((ctx.Byte(1) & 0x01) == 0) {
        if (ctx.Byte(2) != 0) {
            throw CSenseError(sense::kInvalidCdbField);
        }
        std::vector<std::uint8_t> d(56, 0);
        d[0] = 0x06;  // scanner device
        d[2] = 0x02;
        d[3] = 0x02;
        // The length byte counts what follows it, 56 - 5 = 51, and stays the same when the reply
        // is cut, so a host can ask for a few bytes first and learn the full size.
        d[4] = static_cast<std::uint8_t>(d.size() - 5);
        PutText(d, 8, kInquiryVendor, 8);
        PutText(d, 16, p.model.name, 16);
        PutText(d, 32, p.firmware.Revision(), 4);
        // A longer request is answered with what there is, unlike Reply, which refuses it.
        ctx.dataIn.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min(alloc, d.size())));
        return;
    }
    // Vital product data: only page F0h, and only the main firmware knows it.
    if (ctx.Byte(2) != 0xF0 || p.firmware.Mode() == FirmwareMode::Boot) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    std::vector<std::uint8_t> d(48, 0);
    d[0] = 0x06;
    d[1] = 0xF0;
    // The header of a vital product data page is four bytes, so the length here is 48 - 4 = 44.
    d[3] = static_cast<std::uint8_t>(d.size() - 4);
    // 600 dpi is 0258h, stored high byte first as 02 58, once for each of the two directions.
    d[5] = 600 >> 8;
    d[6] = 600 & 0xFF;
    d[7] = 600 >> 8;
    d[8] = 600 & 0xFF;
    PutLong(d, 20, FullSensorWidth(p.config.layout));
    PutLong(d, 24, 23622);  // 1000 mm at 600 dpi: long documents fit
    d[29] = p.model.hasUltrasonicSensor ? 0x03 : 0x01;
    ctx.dataIn.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min(alloc, d.size())));
}

void ModeSelect(DeviceParts& p, CommandContext& ctx)
{
    const std::uint32_t n = ctx.TransferLength6();
    CommandContext::Expect(n, 12);
    p.scan.SetMeasurementUnit(ctx.Out(n));
}

void Scan(DeviceParts& p, CommandContext& ctx) { p.scan.Scan(ctx.Out(ctx.TransferLength6())); }

void DiagnosticResults(DeviceParts& p, CommandContext& ctx)
{
    std::vector<std::uint8_t> d(8, 0);
    // The value sits in the last four of the eight bytes, so a host that asks for only four gets
    // zeros.
    PutLong(d, 4, p.diagnostic);
    Reply(ctx, d, ctx.TransferLength6());
}

void SetWindow(DeviceParts& p, CommandContext& ctx)
{
    const std::uint32_t n = ctx.TransferLength10();
    CommandContext::Expect(n, CScanEngine::kWindowSize);
    p.scan.SetWindow(ctx.Out(n));
}

void ReadImage(DeviceParts& p, CommandContext& ctx)
{
    const std::size_t request = ctx.TransferLength10();
    // Image data goes straight into the lent buffer if that can hold the whole request, which
    // saves a copy; otherwise it is collected in dataIn. The choice depends on the requested
    // length, not on how much the scan delivers.
    if (request <= ctx.lent.size())
        p.scan.ReadImage(request, ctx.lent.data(), ctx.lentUsed);
    else
        p.scan.ReadImage(request, ctx.dataIn);
}

void ReadPageEndStatus(DeviceParts&, CommandContext& ctx)
{
    // The answer is sixteen zero bytes whatever the device's state; a shorter request gets its
    // first bytes.
    Reply(ctx, std::vector<std::uint8_t>(16, 0), ctx.TransferLength10());
}

void ReadEventRecord(DeviceParts& p, CommandContext& ctx)
{
    CommandContext::Expect(ctx.TransferLength10(), 8);
    ctx.dataIn = p.events.Next();
}

void ReadServicePage(DeviceParts& p, CommandContext& ctx)
{
    const int q = ServiceQualifier(ctx);
    CommandContext::Expect(ctx.TransferLength10(), CServicePages::kSize);
    ctx.dataIn = p.servicePages.Page(q).Bytes();
}

void ReadDfdStatus(DeviceParts& p, CommandContext& ctx)
{
    Reply(ctx, p.ultrasonic.DetectionStatus(p.firmware.Revision(), p.paper.SheetState() != CPaperPath::Place::None),
          ctx.TransferLength10());
}

void ReadEjectState(DeviceParts& p, CommandContext& ctx)
{
    Reply(ctx, {static_cast<std::uint8_t>(p.paper.EjectReported() ? 1 : 0)}, ctx.TransferLength10());
}

void SendControlRecord(DeviceParts& p, CommandContext& ctx)
{
    const std::uint32_t n = ctx.TransferLength10();
    CommandContext::Expect(n, 8);
    // Only the value 2 in byte 2 turns blinking on; each other value turns it off.
    p.leds.SetPowerBlink(ctx.Out(n)[2] == 2);
}

void SendServicePage(DeviceParts& p, CommandContext& ctx)
{
    const int q = ServiceQualifier(ctx);
    const std::uint32_t n = ctx.TransferLength10();
    // Store would accept a shorter block and leave the page's tail unchanged, so the full page
    // length is demanded first.
    CommandContext::Expect(n, CServicePages::kSize);
    p.servicePages.Store(q, ctx.Out(n));
}

void EraseFlash(DeviceParts& p, CommandContext& ctx)
{
    RequireBootProgram(p);
    p.flash.Erase(ctx.Address());
}

void WriteFlash(DeviceParts& p, CommandContext& ctx)
{
    RequireBootProgram(p);
    const std::uint32_t n = ctx.TransferLength10();
    if (n > kMaxFlashTransfer) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    p.flash.Write(ctx.Address(), ctx.Out(n));
}

// Reading needs no boot program, unlike erasing and writing, so the main firmware can serve it as
// well.
void ReadFlash(DeviceParts& p, CommandContext& ctx)
{
    const std::uint32_t n = ctx.TransferLength10();
    if (n > kMaxFlashTransfer) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    ctx.dataIn = p.flash.Read(ctx.Address(), n);
}

void ObjectPosition(DeviceParts& p, CommandContext& ctx)
{
    // Only the low three bits choose the action, so 09h acts like 01h.
    const int type = ctx.Byte(1) & 0x07;
    // These four types run a motor, so the cover and the motor concerned are checked before the
    // paper path acts. Other types go to the paper path without either check.
    if (type == 0 || type == 1 || type == 4 || type == 5) {
        p.paper.RequireCoverClosed();
        // Picking runs the pickup motor; clearing and ejecting the main (feed) motor.
        p.motors.CheckUnit(type == 1 || type == 5 ? HardwareUnit::PickupMotor : HardwareUnit::MainMotor);
    }
    p.paper.ObjectPosition(type);
}

void ReadMemory(DeviceParts& p, CommandContext& ctx) { ctx.dataIn = p.memory.Read(ctx.Address(), ctx.TransferLength10()); }

void WriteMemory(DeviceParts& p, CommandContext& ctx)
{
    const std::uint32_t n = ctx.TransferLength10();
    p.memory.Write(ctx.Address(), ctx.Out(n));
}

} // namespace vscanner::handlers
