#pragma once

#include "link/StiWorker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// A still-image device created on the worker. The device itself is only used and released
// on the worker thread; the handle also keeps the device's sense bytes.
class StiDeviceHandle {
public:
    StiDeviceHandle(platform::sti::CStiDevice* device, StiWorker& worker) : m_device(device), m_worker(worker) {}

    void AddRef() { ++m_refs; }
    // The last reference releases the device on the worker.
    void Release();

    platform::sti::CStiDevice* Device() const { return m_device; }
    StiWorker& Worker() { return m_worker; }

    // The sense buffer: REQUEST SENSE writes into it, errors are built from it.
    static constexpr std::size_t kSenseSize = 64;
    void StoreSense(const std::uint8_t* bytes, std::size_t n);
    std::array<std::uint8_t, kSenseSize> Sense() const;

private:
    ~StiDeviceHandle() = default;

    std::atomic<int> m_refs{1};
    platform::sti::CStiDevice* m_device;
    StiWorker& m_worker;
    mutable std::mutex m_senseMutex;
    std::array<std::uint8_t, kSenseSize> m_sense{};
};
