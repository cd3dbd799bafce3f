#pragma once

#include "link/StiWorker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A still-image device created on the worker. The transport and every command in flight
// share it (std::shared_ptr), so a command that races a close still has its device; the
// last owner releases the device on the worker. The device itself is only used on the
// worker thread; the handle also keeps the device's sense bytes.
class StiDeviceHandle {
public:
    StiDeviceHandle(std::unique_ptr<platform::sti::CStiDevice> device, std::shared_ptr<StiWorker> worker)
        : m_device(std::move(device)), m_worker(std::move(worker))
    {
    }
    ~StiDeviceHandle();
    StiDeviceHandle(const StiDeviceHandle&) = delete;
    StiDeviceHandle& operator=(const StiDeviceHandle&) = delete;

    platform::sti::CStiDevice& Device() const { return *m_device; }
    StiWorker& Worker() const { return *m_worker; }

    // Set by the transport's Close: commands still running fail once they see it.
    void MarkClosed() { m_closed = true; }
    bool IsClosed() const { return m_closed; }

    // The sense buffer: REQUEST SENSE writes into it, errors are built from it.
    static constexpr std::size_t kSenseSize = 64;
    void StoreSense(const std::uint8_t* bytes, std::size_t n);
    std::array<std::uint8_t, kSenseSize> Sense() const;

private:
    std::unique_ptr<platform::sti::CStiDevice> m_device;
    std::shared_ptr<StiWorker> m_worker;
    std::atomic<bool> m_closed{false};
    mutable std::mutex m_senseMutex;
    std::array<std::uint8_t, kSenseSize> m_sense{};
};
