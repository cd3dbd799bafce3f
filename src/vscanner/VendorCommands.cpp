// Handlers of the vendor opcodes (C2h..E9h) and of the vendor functions of FFh.
#include "vscanner/CommandHandlers.h"
#include "vscanner/DeviceParts.h"

#include <algorithm>

namespace vscanner::handlers {

namespace {

// Returns the first n bytes of data, so a host may read a short prefix. Asking for more than
// exists is refused instead of padded: with the 128-byte sensor block, n = 16 returns bytes 0 to
// 15 and n = 129 throws. dataIn is untouched when it throws.
void Reply(CommandContext& ctx, const std::vector<std::uint8_t>& data, std::size_t n)
{
    if (n > data.size()) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    ctx.dataIn.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<std::uint8_t> Word(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

// Inverse of Word, high byte first: 3Eh B2h gives 16050. It does no length check, so callers pass
// a block that FixedOut has held to 2 bytes.
std::uint16_t WordOf(std::span<const std::uint8_t> d) { return static_cast<std::uint16_t>((d[0] << 8) | d[1]); }

// Fixed-size data-out of a vendor function: the block must announce exactly n bytes.
std::span<const std::uint8_t> FixedOut(const CommandContext& ctx, std::uint32_t n)
{
    CommandContext::Expect(ctx.TransferLength10(), n);
    return ctx.Out(n);
}

// The CDB parameter picks one of two registration units. Values above 1 are refused here, before
// they can be used as an index.
int RegistUnit(const CommandContext& ctx)
{
    const std::uint32_t p = ctx.Parameter();
    if (p > 1) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    return static_cast<int>(p);
}

} // namespace

void StartShading(DeviceParts& p, CommandContext& ctx)
{
    // Only the end time is recorded and the command returns at once; the host then polls
    // ReadShadingStatus, which judges progress from its own ctx.now.
    p.scan.StartShading(ctx.now + p.config.shadingTime);
}

void ReadShadingStatus(DeviceParts& p, CommandContext& ctx)
{
    Reply(ctx, p.scan.ShadingStatus(ctx.now), ctx.TransferLength6());
}

void ReadScanModePage(DeviceParts& p, CommandContext& ctx)
{
    ctx.dataIn = p.scan.ModePage(ctx.Byte(2), ctx.TransferLength6());
}

void DefineScanModePage(DeviceParts& p, CommandContext& ctx)
{
    p.scan.DefineModePage(ctx.Out(ctx.TransferLength6()));
}

void ReadAdjustData(DeviceParts& p, CommandContext& ctx)
{
    // Unlike the handlers that use Reply, this one takes no shorter read: the length must be the
    // full page size.
    CommandContext::Expect(ctx.TransferLength10(), CScanEngine::kAdjustSize);
    ctx.dataIn = p.scan.AdjustPage();
}

void WriteAdjustData(DeviceParts& p, CommandContext& ctx)
{
    p.scan.StoreAdjustPage(FixedOut(ctx, CScanEngine::kAdjustSize));
}

void SendModeE9(DeviceParts& p, CommandContext& ctx) { p.scan.StoreE9(ctx.Out(ctx.TransferLength10())); }

void FrontEndRegisters(DeviceParts& p, CommandContext& ctx) { Reply(ctx, p.scan.FrontEndRegisters(), ctx.TransferLength10()); }

void ReadLightAdjMode(DeviceParts& p, CommandContext& ctx)
{
    CommandContext::Expect(ctx.TransferLength10(), CScanEngine::kLightAdjSize);
    ctx.dataIn = p.scan.LightAdjPage();
}

void WriteLightAdjMode(DeviceParts& p, CommandContext& ctx)
{
    p.scan.StoreLightAdjPage(FixedOut(ctx, CScanEngine::kLightAdjSize));
}

void ReadDfdData(DeviceParts& p, CommandContext& ctx)
{
    // The unit is checked before the length, so its condition is reported ahead of a wrong
    // transfer length.
    p.motors.CheckUnit(HardwareUnit::UltrasonicSensor);
    CommandContext::Expect(ctx.TransferLength10(), 64);
    ctx.dataIn = p.ultrasonic.DetectionData();
}

void WriteDfdData(DeviceParts& p, CommandContext& ctx)
{
    p.motors.CheckUnit(HardwareUnit::UltrasonicSensor);
    // The exact 64 bytes matter beyond the format: the ultrasonic part replaces its whole buffer
    // with this block and later reads bytes 2 and 3 of it for the gain.
    p.ultrasonic.StoreDetectionData(FixedOut(ctx, 64));
}

void ReadUssData(DeviceParts& p, CommandContext& ctx)
{
    // A model without the sensor rejects the function itself, before the state of the unit is
    // looked at.
    if (!p.model.hasUltrasonicSensor) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    p.motors.CheckUnit(HardwareUnit::UltrasonicSensor);
    // The block is built before Reply checks the length, so even a refused read draws from the
    // random sequence when the level uses jitter.
    Reply(ctx, p.ultrasonic.SensorBlock(), ctx.TransferLength10());
}

void GetFactoryScale(DeviceParts& p, CommandContext& ctx) { Reply(ctx, Word(p.scan.FactoryScale()), ctx.TransferLength10()); }

void SetFactoryScale(DeviceParts& p, CommandContext& ctx) { p.scan.SetFactoryScale(WordOf(FixedOut(ctx, 2))); }

void GetRegistData(DeviceParts& p, CommandContext& ctx)
{
    const auto r = p.scan.RegistData(RegistUnit(ctx));
    Reply(ctx, {r.begin(), r.end()}, ctx.TransferLength10());
}

void SetRegistData(DeviceParts& p, CommandContext& ctx)
{
    // Taken in its own statement because C++ leaves the order of argument evaluation open; this
    // way a bad unit is always reported before a bad length.
    const int unit = RegistUnit(ctx);
    p.scan.SetRegistData(unit, FixedOut(ctx, 4));
}

void GetFeedSensorReference(DeviceParts& p, CommandContext& ctx)
{
    Reply(ctx, Word(p.sensors.FeedSensorReference()), ctx.TransferLength10());
}

void SetFeedSensorReference(DeviceParts& p, CommandContext& ctx)
{
    p.sensors.SetFeedSensorReference(WordOf(FixedOut(ctx, 2)));
}

void GetFeedSensorValue(DeviceParts& p, CommandContext& ctx) { Reply(ctx, Word(p.sensors.FeedSensorValue()), ctx.TransferLength10()); }

void MainMotor(DeviceParts& p, CommandContext& ctx) { p.motors.MainMotor(FixedOut(ctx, 3)); }

void ReadPaperStatus(DeviceParts& p, CommandContext& ctx)
{
    const std::uint32_t w = p.paper.StatusWord();
    // Sent high byte first: 12345678h goes out as 12h 34h 56h 78h, and a 2-byte read gets the
    // upper half.
    Reply(ctx,
          {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
           static_cast<std::uint8_t>(w)},
          ctx.TransferLength10());
}

void SetLedLighting(DeviceParts& p, CommandContext& ctx) { p.leds.Set(FixedOut(ctx, 5)); }

void ReadSensorStatus(DeviceParts& p, CommandContext& ctx)
{
    // The sensor block only holds a copy of this level, so it is refreshed on each read; detection
    // data or sensitivity may have changed since the last one.
    p.sensors.SetPaperAverage(p.ultrasonic.PaperAverageLevel());
    Reply(ctx, p.sensors.Block(), ctx.TransferLength10());
}

void PickOrJogMotor(DeviceParts& p, CommandContext& ctx)
{
    // The two forms differ only in length: 3 bytes pickup motor, 8 bytes jog motor.
    const std::uint32_t n = ctx.TransferLength10();
    if (n == 3) {
        p.motors.PickupMotor(ctx.Out(3));
    } else if (n == 8) {
        p.motors.JogMotor(ctx.Out(8));
    } else {
        // Other lengths, zero included, are refused before any data is taken or a motor is
        // touched.
        throw CSenseError(sense::kInvalidCdbField);
    }
}

void OutputOrFlatbed(DeviceParts& p, CommandContext& ctx)
{
    // 1 byte: solenoid output byte; 3 bytes: flatbed motor.
    const std::uint32_t n = ctx.TransferLength10();
    if (n == 1) {
        p.motors.SetOutputByte(ctx.Out(1)[0]);
    } else if (n == 3) {
        p.motors.FlatbedMotor(ctx.Out(3));
    } else {
        throw CSenseError(sense::kInvalidCdbField);
    }
}

void EnterBootMode(DeviceParts& p, CommandContext& ctx)
{
    // Repeating the command in boot mode succeeds without starting the busy period again.
    if (p.firmware.Mode() == FirmwareMode::Boot) {
        return;
    }
    p.motors.StopAll();
    p.firmware.EnterBoot(ctx.now, p.config.bootEntryBusy);
}

void ConfigItem(DeviceParts& p, CommandContext& ctx)
{
    const std::uint32_t item = ctx.Parameter();
    const std::uint32_t n = ctx.TransferLength10();
    // This runs before the item is classed as read or write, so a unit error comes ahead of an
    // unsupported item number. Item 163 needs the unit, for example, while item 168 does not
    // unless it is the waveform item.
    if (item == CConfigItems::kWaveformItem || (item >= 162 && item <= 167) || (item >= 172 && item <= 177) ||
        item == 80 || item == 81) {
        p.motors.CheckUnit(HardwareUnit::UltrasonicSensor);  // the double-feed items live on its board
    }
    // The item number alone decides the direction of the transfer; data-out is fetched only for
    // write items.
    if (CConfigItems::IsReadItem(item)) {
        ctx.dataIn = p.configItems.Read(item, n);
    } else if (CConfigItems::IsWriteItem(item)) {
        p.configItems.Write(item, ctx.Out(n));
    } else {
        throw CSenseError(sense::kInvalidCdbField);
    }
}

void ResetScanner(DeviceParts& p, CommandContext& ctx)
{
    // The handler just schedules the departure and ends normally. The return is applied later,
    // when CVirtualScanner next checks for a due arrival.
    p.firmware.Depart(ctx.now, p.config.resetDelay, p.noReturnAfterReset);
}

void SetMonitorMode(DeviceParts& p, CommandContext& ctx) { p.sensors.SetMonitorMode(FixedOut(ctx, 1)[0] != 0); }

// Bit 7 is dropped, so FFh is kept as 7Fh. ReadCheckInput hands the kept value back in its byte 4.
void SetCheckOutput(DeviceParts& p, CommandContext& ctx) { p.checkOutput = static_cast<std::uint8_t>(FixedOut(ctx, 1)[0] & 0x7F); }

void ReadFirmwareInfo(DeviceParts& p, CommandContext& ctx)
{
    CommandContext::Expect(ctx.TransferLength10(), 24);
    ctx.dataIn = p.modules.Block(ctx.Word(4), p.firmware.MainRevision());
}

void ReadCheckInput(DeviceParts& p, CommandContext& ctx)
{
    std::vector<std::uint8_t> d(10, 0);
    // Byte 2 bit 7 set = unit fitted (the tool inverts it); byte 3 bit 5 = checked unit missing.
    d[2] = 0x80;
    // A model with the sensor reports 00h and one without it 20h. This follows the model, not a
    // hardware fault set on the unit.
    d[3] = p.model.hasUltrasonicSensor ? 0x00 : 0x20;
    d[4] = p.checkOutput;
    Reply(ctx, d, ctx.TransferLength10());
}

// Accepts the command with good status and no data, whatever length it announces.
void NoOperation(DeviceParts&, CommandContext&) {}

void ClearCounters(DeviceParts& p, CommandContext&) { p.counters.Clear(); }

} // namespace vscanner::handlers
