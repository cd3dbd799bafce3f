#pragma once

#include "vscanner/ScsiTarget.h"

#include <chrono>
#include <cstddef>

namespace vscanner {

// A USB 2.0 link in front of a device, for measuring the tool against the time a real
// link takes: every command costs the bus turnaround, and its data phase the time its
// bytes take at the link's rate. The device's own work counts inside that time, as it
// overlaps the transfer on a real scanner. The waits are on the project clock, so they
// pass for real unless a test has put a virtual clock in place.
class CSimulatedUsbLink final : public IScsiTarget {
public:
    struct Timing {
        std::chrono::nanoseconds perCommand = std::chrono::microseconds(375);
        double bytesPerSecond = 40e6;
    };

    explicit CSimulatedUsbLink(IScsiTarget& device) : CSimulatedUsbLink(device, Timing{}) {}
    CSimulatedUsbLink(IScsiTarget& device, Timing timing) : m_device(device), m_timing(timing) {}

    CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                          std::size_t dataInLength) override;
    CommandResult ExecuteInto(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                              std::span<std::uint8_t> dataIn) override;

    // What a command moving `bytes` data bytes costs on this link.
    std::chrono::nanoseconds CostOf(std::size_t bytes) const;
    const Timing& GetTiming() const { return m_timing; }

private:
    IScsiTarget& m_device;
    Timing m_timing;
};

} // namespace vscanner
