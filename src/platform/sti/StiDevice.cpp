#include "platform/sti/StiDevice.h"

#include "platform/Clock.h"

namespace platform::sti {

CStiDevice::CStiDevice(StiDeviceInfo info, std::unique_ptr<IStiDriverConnection> connection)
    : m_info(std::move(info)), m_connection(std::move(connection)), m_lockFile(m_info.internalName)
{
}

CStiDevice::~CStiDevice()
{
    if (m_locked)
        UnLockDevice();
}

StiResult CStiDevice::LockDevice(std::uint32_t timeoutMs)
{
    if (m_locked)
        return StiResult::Ok;
    IClock& clock = GetClock();
    const auto deadline = clock.Now() + std::chrono::milliseconds(timeoutMs);
    StiResult r = m_lockFile.Acquire(std::chrono::milliseconds(timeoutMs));
    if (r != StiResult::Ok)
        return r;
    // The driver's own lock catches a user that reaches the device another way.
    for (;;) {
        r = m_connection->Lock();
        if (r == StiResult::Ok) {
            m_locked = true;
            return r;
        }
        const auto now = clock.Now();
        if (r != StiResult::Busy || now >= deadline)
            break;
        clock.SleepUntil(std::min(deadline, now + CDeviceLockFile::kRetryInterval));
    }
    m_lockFile.Release();
    return r == StiResult::Busy ? StiResult::Timeout : r;
}

StiResult CStiDevice::UnLockDevice()
{
    if (!m_locked)
        return StiResult::NotLocked;
    m_locked = false;
    const StiResult r = m_connection->Unlock();
    m_lockFile.Release();
    return r;
}

StiResult CStiDevice::Escape(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                             std::uint32_t outLength, std::uint32_t* returned)
{
    if ((!in && inLength) || (!out && outLength))
        return StiResult::BadRecord;
    std::uint32_t count = 0;
    const StiResult r = m_connection->Escape(
        code, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(in), inLength),
        std::span<std::uint8_t>(static_cast<std::uint8_t*>(out), outLength), count);
    if (returned)
        *returned = count;
    return r;
}

} // namespace platform::sti
