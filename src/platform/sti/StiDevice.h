#pragma once

#include "platform/sti/DeviceLockFile.h"
#include "platform/sti/StiDriver.h"

#include <cstdint>
#include <memory>

namespace platform::sti {

// An opened still-image device: lock, unlock and the driver escape call.
class CStiDevice {
public:
    CStiDevice(StiDeviceInfo info, std::unique_ptr<IStiDriverConnection> connection);
    ~CStiDevice();
    CStiDevice(const CStiDevice&) = delete;
    CStiDevice& operator=(const CStiDevice&) = delete;

    // Takes the cross-process lock of the device and the driver's own lock, waiting up to
    // timeoutMs on the project clock for either. Timeout when another user keeps it.
    StiResult LockDevice(std::uint32_t timeoutMs);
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
    CDeviceLockFile m_lockFile;
    bool m_locked = false;
};

} // namespace platform::sti
