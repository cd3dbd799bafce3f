#include "link/StiDeviceHandle.h"

#include <algorithm>
#include <cstring>

void StiDeviceHandle::Release()
{
    if (--m_refs > 0)
        return;
    if (m_worker.Call(StiWorker::ReleaseDevice, {reinterpret_cast<std::uintptr_t>(m_device)}) !=
        platform::sti::StiResult::Ok)
        delete m_device; // the worker has gone; nothing else can be using the device
    delete this;
}

void StiDeviceHandle::StoreSense(const std::uint8_t* bytes, std::size_t n)
{
    std::lock_guard lk(m_senseMutex);
    std::memcpy(m_sense.data(), bytes, std::min(n, m_sense.size()));
}

std::array<std::uint8_t, StiDeviceHandle::kSenseSize> StiDeviceHandle::Sense() const
{
    std::lock_guard lk(m_senseMutex);
    return m_sense;
}
