/*
 * Guards one driver connection with up to two locks, the cross-process lock file first and the
 * driver's own lock second, and passes escape calls on to the driver. Either every lock that
 * applies is taken or none is kept, and m_locked records that for unlocking and destruction.
 * Escape does not look at m_locked, so holding the lock around a call is up to the caller.
 */
#include "platform/sti/StiDevice.h"

namespace platform::sti {

CStiDevice::CStiDevice(StiDeviceInfo info, std::unique_ptr<IStiDriverConnection> connection)
    : m_info(std::move(info)), m_connection(std::move(connection))
{
    if (!m_info.processLocal)
        m_lockFile.emplace(m_info.internalName);
}

CStiDevice::~CStiDevice()
{
    if (m_locked)
        UnLockDevice();
}

StiResult CStiDevice::LockDevice(std::optional<LockHolder>* holder)
{
    // Locks are not counted: a second call succeeds at once, leaves holder untouched, and one
    // unlock ends both.
    if (m_locked)
        return StiResult::Ok;
    if (holder)
        holder->reset();
    if (m_lockFile) {
        const StiResult r = m_lockFile->TryAcquire(holder);
        if (r != StiResult::Ok)
            return r;
    }
    // The driver's own lock catches a user that reaches the device another way.
    const StiResult r = m_connection->Lock();
    if (r == StiResult::Ok) {
        m_locked = true;
        return r;
    }
    if (m_lockFile)
        m_lockFile->Release();
    else if (r == StiResult::Busy && holder)
        *holder = CLockFile::ThisProcess(); // only this process reaches such a device
    return r;
}

StiResult CStiDevice::UnLockDevice()
{
    if (!m_locked)
        return StiResult::NotLocked;
    // Cleared first, so the device counts as unlocked and the lock file is released even when the
    // driver's unlock fails.
    m_locked = false;
    const StiResult r = m_connection->Unlock();
    if (m_lockFile)
        m_lockFile->Release();
    return r;
}

StiResult CStiDevice::Escape(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                             std::uint32_t outLength, std::uint32_t* returned)
{
    if ((!in && inLength) || (!out && outLength))
        return StiResult::BadRecord;
    // Preset so the caller reads 0 if the driver fails before setting a count.
    std::uint32_t count = 0;
    const StiResult r = m_connection->Escape(
        code, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(in), inLength),
        std::span<std::uint8_t>(static_cast<std::uint8_t*>(out), outLength), count);
    if (returned)
        *returned = count;
    return r;
}

} // namespace platform::sti
