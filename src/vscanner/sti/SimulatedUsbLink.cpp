/*
 * Stands in front of another target and passes each command straight to it, then holds the caller
 * until the moment a real link would have finished. Both entry points note the start time before
 * the device runs and charge for the bytes that moved in either direction.
 */
#include "vscanner/sti/SimulatedUsbLink.h"

#include "platform/Clock.h"

namespace vscanner {

std::chrono::nanoseconds CSimulatedUsbLink::CostOf(std::size_t bytes) const
{
    // At the default 40e6 bytes per second, 1,000,000 bytes take 25 ms, and the 375 µs command
    // cost makes 25.375 ms.
    const auto transfer = std::chrono::duration<double, std::nano>(double(bytes) * 1e9 / m_timing.bytesPerSecond);
    return m_timing.perCommand + std::chrono::duration_cast<std::chrono::nanoseconds>(transfer);
}

CommandResult CSimulatedUsbLink::Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                         std::size_t dataInLength)
{
    platform::IClock& clock = platform::GetClock();
    const auto start = clock.Now();
    CommandResult result = m_device.Execute(cdb, dataOut, dataInLength);
    clock.SleepUntil(start + CostOf(dataOut.size() + result.dataIn.size()));
    return result;
}

CommandResult CSimulatedUsbLink::ExecuteInto(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                             std::span<std::uint8_t> dataIn)
{
    platform::IClock& clock = platform::GetClock();
    const auto start = clock.Now();
    CommandResult result = m_device.ExecuteInto(cdb, dataOut, dataIn);
    // Charges for the bytes the device placed, so a short answer into a large buffer costs only
    // its own length.
    clock.SleepUntil(start + CostOf(dataOut.size() + result.dataInPlaced));
    return result;
}

} // namespace vscanner
