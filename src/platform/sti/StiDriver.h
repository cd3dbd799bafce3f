#pragma once

#include "platform/sti/StiTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::sti {

// One opened device of a driver. Calls come one at a time (the still-image layer of the
// tool serialises them); an implementation may still be called from different threads.
class IStiDriverConnection {
public:
    virtual ~IStiDriverConnection() = default;
    // The driver's own lock of the device for this connection: Ok when granted (or already
    // held), Busy when another connection holds it. Never waits.
    virtual StiResult Lock() = 0;
    virtual StiResult Unlock() = 0;
    // One escape call: code, input bytes, output buffer; returned receives the number of
    // output bytes written.
    virtual StiResult Escape(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::uint32_t& returned) = 0;
};

// A source of still-image devices.
class IStiDriver {
public:
    virtual ~IStiDriver() = default;
    // Appends the devices present now. Internal names carry the driver's own prefix so
    // they are unique across drivers.
    virtual StiResult ListDevices(std::vector<StiDeviceInfo>& out) = 0;
    // NoDevice when the name is not one of this driver's devices or the device has gone.
    virtual StiResult Connect(const std::string& internalName, std::unique_ptr<IStiDriverConnection>& out) = 0;
};

// The drivers the still-image object lists devices from, in list order. The socket driver
// of the runtime folder is always first; the tool adds an in-process virtual scanner only
// when it is told to use one.
void RegisterStiDriver(std::shared_ptr<IStiDriver> driver);
void UnregisterStiDriver(const IStiDriver* driver);
std::vector<std::shared_ptr<IStiDriver>> RegisteredStiDrivers();
// Leaves only the default socket driver (tests).
void ResetStiDrivers();

} // namespace platform::sti
