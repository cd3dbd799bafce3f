#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vscanner {

// SCSI status bytes the device answers with.
enum class ScsiStatus : std::uint8_t { Good = 0x00, CheckCondition = 0x02 };

// What one command produced: its status, the data-in bytes (possibly fewer than asked,
// together with a check condition at the end of a page) and, for a check condition, the
// 14 bytes of fixed-format sense data the next REQUEST SENSE will return.
struct CommandResult {
    ScsiStatus status = ScsiStatus::Good;
    std::vector<std::uint8_t> dataIn;
    std::array<std::uint8_t, 14> sense{};
    // Set when no device answered at all (it has left the bus, e.g. during a reset). A
    // transport reports this as a failed transfer, not as sense data: status and sense
    // then describe "not ready" only for callers that look no further.
    bool noDevice = false;
    // ExecuteInto only: how many data-in bytes went into the host's buffer (dataIn is empty).
    std::size_t dataInPlaced = 0;
};

// The device side of the command road: execute one command block with its data phase.
// Transports (still-image driver adapter, socket daemon, SCSI generic adapter) call this.
class IScsiTarget {
public:
    virtual ~IScsiTarget() = default;
    virtual CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                  std::size_t dataInLength) = 0;
    // The same with the data-in bytes written into the host's buffer (as many as it holds:
    // its size is the data-in length), so that bulk image data is written once, where the
    // host takes it; dataInPlaced says how many. Bytes past those keep what they held. This
    // default runs Execute and copies; a device that can place its data overrides it.
    virtual CommandResult ExecuteInto(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                      std::span<std::uint8_t> dataIn)
    {
        CommandResult result = Execute(cdb, dataOut, dataIn.size());
        result.dataInPlaced = std::min(result.dataIn.size(), dataIn.size());
        std::copy_n(result.dataIn.begin(), result.dataInPlaced, dataIn.begin());
        result.dataIn.clear();
        return result;
    }
};

} // namespace vscanner
