/*
 * Turns a device name into a lock file path and takes or drops the lock on that file without
 * waiting. The path comes from the lock folder, so an unusable folder fails the attempt before any
 * lock is tried. A refused attempt can report the recorded holder.
 */
#include "platform/sti/DeviceLockFile.h"

#include "platform/sti/RuntimeFolder.h"
#include "platform/PlatformLog.h"

#include <cstdio>
#include <cstring>

namespace platform::sti {

CDeviceLockFile::CDeviceLockFile(std::string deviceName) : m_deviceName(std::move(deviceName)) {}

CDeviceLockFile::~CDeviceLockFile() = default;

std::string CDeviceLockFile::FileName(const std::string& deviceName)
{
    std::string name;
    // 64-bit FNV-1a over the original bytes, including those cut from the visible part: "a/b" and
    // "a:b" both show as "a_b" but get different tails.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : deviceName) {
        hash = (hash ^ c) * 1099511628211ull;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (name.size() < 64)
            name += plain ? char(c) : '_';
    }
    // The tail is 22 characters plus the terminator, so a file name never exceeds 86 characters.
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx.lock", static_cast<unsigned long long>(hash));
    return name + tail;
}

std::string CDeviceLockFile::Path() const
{
    const std::string folder = DeviceLockFolder();
    return folder.empty() ? std::string() : folder + "/" + FileName(m_deviceName);
}

StiResult CDeviceLockFile::TryAcquire(std::optional<LockHolder>* holder)
{
    // Repeated calls are not counted, so one Release drops the lock; holder is left unchanged
    // here.
    if (Held())
        return StiResult::Ok;
    const std::string path = Path();
    if (path.empty())
        return StiResult::Failed;
    switch (m_lock.TryLock(path)) {
    case CLockFile::Result::Acquired:
        // The lock is ours either way; only the name shown to a refused program is missing.
        if (!m_lock.RecordHolder())
            PlatformLog("cannot write the holder into %s: %s", path.c_str(), std::strerror(m_lock.Error()));
        return StiResult::Ok;
    case CLockFile::Result::HeldElsewhere:
        if (holder)
            *holder = CLockFile::ReadHolder(path);
        return StiResult::Busy;
    case CLockFile::Result::Failed: break;
    }
    PlatformLog("cannot lock %s: %s", path.c_str(), std::strerror(m_lock.Error()));
    return StiResult::Failed;
}

void CDeviceLockFile::Release()
{
    m_lock.Unlock();
}

} // namespace platform::sti
