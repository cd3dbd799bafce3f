#include "platform/NamedLock.h"

#include "platform/PlatformLog.h"
#include "platform/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

CNamedLock::CNamedLock(std::string name, std::filesystem::path folder)
    : m_name(std::move(name)), m_folder(folder.empty() ? DefaultFolder() : std::move(folder))
{
}

CNamedLock::~CNamedLock()
{
    Release();
}

std::filesystem::path CNamedLock::DefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        std::string whyNot;
        if (EnsurePrivateFolder(runtime, whyNot))
            return runtime;
    }
    return PrivateTempFolder();
}

std::string CNamedLock::FileNameFor(const std::string& name)
{
    std::string file = name;
    for (char& c : file) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == ' ' || c == '.' || c == '_' || c == '-';
        if (!ok)
            c = '_';
    }
    return file + ".lock";
}

std::filesystem::path CNamedLock::File() const
{
    return m_folder / FileNameFor(m_name);
}

CNamedLock::Result CNamedLock::TryAcquire()
{
    if (IsHeld())
        return Result::Acquired;
    if (m_folder.empty())
        return Result::Failed; // no private folder; TempFolder has said why
    const std::filesystem::path file = File();
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        PlatformLog("Lock %s: cannot open %s: %s", m_name.c_str(), file.c_str(), std::strerror(errno));
        return Result::Failed;
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Result::HeldElsewhere;
        PlatformLog("Lock %s: cannot lock %s: %s", m_name.c_str(), file.c_str(), std::strerror(err));
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void CNamedLock::Release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
