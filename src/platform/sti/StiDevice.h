#pragma once

#include "platform/sti/DeviceLockFile.h"
#include "platform/sti/StiDriver.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::sti {

// An opened still-image device: lock, unlock and the driver escape call.
class CStiDevice {
public:
    CStiDevice(StiDeviceInfo info, std::unique_ptr<IStiDriverConnection> connection);
    ~CStiDevice();
    CStiDevice(const CStiDevice&) = delete;
    CStiDevice& operator=(const CStiDevice&) = delete;

    // Takes the cross-process lock of the device (none for a device of this process alone)
    // and the driver's own lock. Never waits: Busy when another user has either; holder,
    // when given, then gets who that is as far as it is known.
    StiResult LockDevice(std::optional<LockHolder>* holder = nullptr);
    StiResult UnLockDevice();
    bool IsLocked() const { return m_locked; }

    // The driver escape: code, input bytes, output buffer and the returned length. A null
    // address with a non-zero length is refused.
    StiResult Escape(std::uint32_t code, const void* in, std::uint32_t inLength, void* out, std::uint32_t outLength,
                     std::uint32_t* returned);

    const StiDeviceInfo& Info() const { return m_info; }

private:
    StiDeviceInfo m_info;
    std::unique_ptr<IStiDriverConnection> m_connection;
    std::optional<CDeviceLockFile> m_lockFile; // empty for a device of this process alone
    bool m_locked = false;
};

} // namespace platform::sti
