#pragma once

#include "platform/Clock.h"
#include "platform/LockFile.h"
#include "platform/sti/StiTypes.h"

#include <string>

namespace platform::sti {

// A cross-process advisory lock on one device: an flock on <runtime>/locks/<device>.lock.
// Two tools (or two still-image objects of one process) never hold it at once.
class CDeviceLockFile {
public:
    explicit CDeviceLockFile(std::string deviceName);
    ~CDeviceLockFile();
    CDeviceLockFile(const CDeviceLockFile&) = delete;
    CDeviceLockFile& operator=(const CDeviceLockFile&) = delete;

    // Tries until the lock is taken or the timeout has passed on the project clock.
    // Ok, Timeout, or Failed when the lock file cannot be opened.
    StiResult Acquire(IClock::Duration timeout);
    void Release();
    bool Held() const { return m_lock.Held(); }

    // The lock file of a device: its name with every character outside [A-Za-z0-9._-]
    // replaced, followed by a hash of the full name so that replaced names stay apart.
    static std::string FileName(const std::string& deviceName);

    // How often Acquire retries a taken lock.
    static constexpr auto kRetryInterval = std::chrono::milliseconds(20);

private:
    std::string m_deviceName;
    CLockFile m_lock;
};

} // namespace platform::sti
