#pragma once

#include "link/CommandObject.h"
#include "link/Library.h"
#include "platform/sti/EscapeRecords.h"
#include "platform/sti/StiTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

class StiContext;
class StiDeviceHandle;

// The still-image transport: the scanner is a still-image device and every command block
// goes to its driver as escape 1 with an inline request record. All still-image calls run
// on the process's still-image worker thread; the calling thread blocks meanwhile.
//
// Commands may run on several threads at once and may race Close on another thread: each
// command holds the device it started on until it ends, and one that finds the device
// closed fails with "The scanner is not connected." (LinkFault::NotOpen).
class CSTIIF : public CCommandObject, public CLibrary {
public:
    CSTIIF() = default;
    ~CSTIIF() override;

    bool Open() override;
    void Close() override;
    int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::uint32_t length) override;
    int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::uint32_t length) override;
    int Command(const CCDB& cdb) override;
    void Reset() override;
    std::uint32_t QueryDriverValue() override;
    bool IsDevicePresent() override;

    virtual bool OpenWithContext();
    virtual bool CreateContext();
    virtual void ReleaseContext();

    bool IsOpen() const;
    bool IsLocked() const;
    // Whether the driver answered escape 2 with 1 at the last open.
    bool DriverValueWasOne() const { return m_driverValueOne; }

private:
    int Execute(platform::sti::EscapeDirection dir, const CCDB& cdb, std::uint8_t* dataIn,
                const std::uint8_t* dataOut, std::uint32_t length);
    // Sends one command block as escape 1. The escape's own result; `status` is the
    // driver's status word (1: the command succeeded).
    platform::sti::StiResult SendRequest(StiDeviceHandle& device, platform::sti::EscapeDirection dir,
                                         std::span<const std::uint8_t> cdb, std::uint8_t* dataIn,
                                         const std::uint8_t* dataOut, std::uint32_t length, std::uint32_t& status);
    void RequestSense(StiDeviceHandle& device);
    bool ReadValue(std::uint32_t code, std::uint32_t& value);
    bool WriteValue(std::uint32_t code, std::uint32_t value);
    bool ListDevices(bool create, bool& found);
    void CloseLocked();
    std::shared_ptr<StiDeviceHandle> CurrentDevice() const;

    std::recursive_mutex m_openMutex; // Open, Close, Reset and IsDevicePresent one at a time
    StiContext* m_context = nullptr;
    mutable std::mutex m_deviceMutex; // m_device and m_locked
    std::shared_ptr<StiDeviceHandle> m_device;
    bool m_locked = false;
    bool m_driverValueOne = false;
};
