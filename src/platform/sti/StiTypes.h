#pragma once

#include <cstdint>
#include <string>

namespace platform::sti {

// Result of a still-image call. Ok is the only success; the tool treats every other value
// as a failure and only logs which one it was.
enum class StiResult : std::int32_t {
    Ok = 0,
    Failed,       // generic failure (also the preset result of a worker request)
    NoDevice,     // the device is gone or was never there
    Timeout,      // a lock or a peer did not answer in time
    Busy,         // locked by another user of the device
    Disconnected, // the driver's connection ended
    BadRecord,    // a request or reply record failed its length or field checks
    NotLocked,
    Unsupported,  // escape code the driver does not serve
};

const char* StiResultText(StiResult r);

// One entry of the device list.
struct StiDeviceInfo {
    std::string internalName; // unique within the list; what CreateDevice takes
    std::string localName;    // friendly name shown to and matched by the tool
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // A device of this process alone (an in-process virtual scanner): no other process can
    // reach it, so it takes no cross-process lock.
    bool processLocal = false;
};

// Escape codes of the scanner drivers.
inline constexpr std::uint32_t kEscapeExecute = 1;
inline constexpr std::uint32_t kEscapeReadValue = 2;
inline constexpr std::uint32_t kEscapeWriteValue = 3;
inline constexpr std::uint32_t kEscapeQueryValue = 0x8001;

// Device creation mode: status and data.
inline constexpr std::uint32_t kStiModeStatusAndData = 3;

} // namespace platform::sti
