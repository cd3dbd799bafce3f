#include "platform/sti/DeviceLockFile.h"

#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/StiLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::sti {

CDeviceLockFile::CDeviceLockFile(std::string deviceName) : m_deviceName(std::move(deviceName)) {}

CDeviceLockFile::~CDeviceLockFile() { Release(); }

std::string CDeviceLockFile::FileName(const std::string& deviceName)
{
    std::string name;
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : deviceName) {
        hash = (hash ^ c) * 1099511628211ull;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (name.size() < 64)
            name += plain ? char(c) : '_';
    }
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx.lock", static_cast<unsigned long long>(hash));
    return name + tail;
}

StiResult CDeviceLockFile::Acquire(IClock::Duration timeout)
{
    if (m_fd >= 0)
        return StiResult::Ok;
    const std::string folder = DeviceLockFolder();
    if (folder.empty())
        return StiResult::Failed;
    const std::string path = folder + "/" + FileName(m_deviceName);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        StiLog("cannot open lock file %s: %s", path.c_str(), std::strerror(errno));
        return StiResult::Failed;
    }
    IClock& clock = GetClock();
    const auto deadline = clock.Now() + timeout;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return StiResult::Ok;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            StiLog("cannot lock %s: %s", path.c_str(), std::strerror(errno));
            ::close(fd);
            return StiResult::Failed;
        }
        const auto now = clock.Now();
        if (now >= deadline)
            break;
        clock.SleepUntil(std::min(deadline, now + kRetryInterval));
    }
    ::close(fd);
    return StiResult::Timeout;
}

void CDeviceLockFile::Release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace platform::sti
