#pragma once

#include "platform/LockFile.h"
#include "platform/sti/StiTypes.h"

#include <optional>
#include <string>

namespace platform::sti {

// A cross-process advisory lock on one device: an flock on <runtime>/locks/<device>.lock.
// Two tools (or two still-image objects of one process) never hold it at once. The holder
// writes its pid and program name into the file, so a program refused the device can say
// who has it. The kernel drops the lock when the holder ends, however it ends: a file left
// behind by a holder that died blocks nobody.
class CDeviceLockFile {
public:
    explicit CDeviceLockFile(std::string deviceName);
    ~CDeviceLockFile();
    CDeviceLockFile(const CDeviceLockFile&) = delete;
    CDeviceLockFile& operator=(const CDeviceLockFile&) = delete;

    // Never waits. Ok; Busy when another holder has it (holder, when given, gets the
    // holder's record, or nothing when the file names none); Failed when the lock file
    // cannot be opened.
    StiResult TryAcquire(std::optional<LockHolder>* holder = nullptr);
    void Release();
    bool Held() const { return m_lock.Held(); }

    // The lock file of this device; empty when the runtime folder is unusable.
    std::string Path() const;

    // The lock file of a device: its name with every character outside [A-Za-z0-9._-]
    // replaced, followed by a hash of the full name so that replaced names stay apart.
    static std::string FileName(const std::string& deviceName);

private:
    std::string m_deviceName;
    CLockFile m_lock;
};

} // namespace platform::sti
