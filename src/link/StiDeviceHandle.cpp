/*
 * Gives the device back to its worker on destruction and guards the sense bytes with a mutex.
 */
#include "link/StiDeviceHandle.h"

#include <algorithm>
#include <cstring>

StiDeviceHandle::~StiDeviceHandle() { m_worker->ReleaseDevice(std::move(m_device)); }

void StiDeviceHandle::StoreSense(const std::uint8_t* bytes, std::size_t n)
{
    std::lock_guard lk(m_senseMutex);
    // Shorter input, such as 14 bytes, leaves the remaining bytes unchanged.
    std::memcpy(m_sense.data(), bytes, std::min(n, m_sense.size()));
}

std::array<std::uint8_t, StiDeviceHandle::kSenseSize> StiDeviceHandle::Sense() const
{
    std::lock_guard lk(m_senseMutex);
    return m_sense;
}
