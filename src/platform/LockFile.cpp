/*
 * Keeps processes apart with flock on a descriptor that CLockFile holds open as long as it holds
 * the lock. TryLock, Lock and LockWithin store the descriptor in m_fd only once flock has
 * succeeded and close it otherwise, so m_fd >= 0 means the lock is held. The holder can then write
 * its pid and program name into the file with RecordHolder, and ReadHolder reads them without
 * taking the lock. AppendUnderLock needs no such object: it locks the data file itself for one
 * append.
 */
#include "platform/LockFile.h"

#include "platform/FdWrite.h"
#include "platform/ProgramPath.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {
// flock, retried when a signal cuts it short.
int FlockRetry(int fd, int operation)
{
    int r;
    do {
        r = ::flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}
} // namespace

// The source is left with -1, so its destructor does not give back the lock that moved here.
CLockFile::CLockFile(CLockFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error)
{
}

CLockFile& CLockFile::operator=(CLockFile&& other) noexcept
{
    if (this != &other) {
        // The lock held so far is given back first; overwriting m_fd would leave its descriptor
        // open and the file locked.
        Unlock();
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
    }
    return *this;
}

int CLockFile::Open(const std::filesystem::path& file)
{
    // A flock lock lives as long as any descriptor of the same open file. Without O_CLOEXEC a
    // program started from here could keep the lock after this process has ended.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        m_error = errno;
    return fd;
}

CLockFile::Result CLockFile::TryLock(const std::filesystem::path& file)
{
    // An object that already holds a lock answers Acquired without looking at file.
    if (Held())
        return Result::Acquired;
    const int fd = Open(file);
    if (fd < 0)
        return Result::Failed;
    if (FlockRetry(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Result::HeldElsewhere;
        m_error = err;
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

CLockFile::Result CLockFile::Lock(const std::filesystem::path& file)
{
    if (Held())
        return Result::Acquired;
    const int fd = Open(file);
    if (fd < 0)
        return Result::Failed;
    if (FlockRetry(fd, LOCK_EX) != 0) {
        m_error = errno;
        ::close(fd);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

CLockFile::Result CLockFile::LockWithin(const std::filesystem::path& file, IClock::Duration timeout,
                                        IClock::Duration retryInterval)
{
    if (Held())
        return Result::Acquired;
    const int fd = Open(file);
    if (fd < 0)
        return Result::Failed;
    IClock& clock = GetClock();
    const auto deadline = clock.Now() + timeout;
    for (;;) {
        if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return Result::Acquired;
        }
        if (errno != EWOULDBLOCK) {
            m_error = errno;
            ::close(fd);
            return Result::Failed;
        }
        const auto now = clock.Now();
        if (now >= deadline)
            break;
        // The last sleep is cut to end at the deadline, and one more attempt follows it. With a
        // timeout of 250 ms and an interval of 100 ms the attempts come at about 0, 100, 200 and
        // 250 ms; a timeout of zero still makes one.
        clock.SleepUntil(std::min(deadline, now + retryInterval));
    }
    ::close(fd);
    return Result::HeldElsewhere;
}

void CLockFile::Unlock()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool CLockFile::RecordHolder()
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    const std::string text = FormatHolder(ThisProcess());
    // Truncating removes the tail of a longer earlier line, and the seek makes a repeated call
    // write from the start instead of after its own last text.
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0 || !WriteAll(m_fd, text.data(), text.size())) {
        m_error = errno;
        return false;
    }
    return true;
}

std::optional<LockHolder> CLockFile::ReadHolder(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[128];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    return ParseHolder(std::string_view(buffer, static_cast<std::size_t>(n)));
}

LockHolder CLockFile::ThisProcess()
{
    LockHolder self{static_cast<long>(::getpid()), CurrentProgramPath().filename().string()};
    // The name is tested by reading the formatted line back. An empty name, one with a blank or
    // one over the length limit fails this test.
    if (!ParseHolder(FormatHolder(self)))
        self.program = "unknown";
    return self;
}

std::string CLockFile::FormatHolder(const LockHolder& holder)
{
    return std::to_string(holder.pid) + " " + holder.program + "\n";
}

std::optional<LockHolder> CLockFile::ParseHolder(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    LockHolder h;
    const std::string_view pid = text.substr(0, blank);
    const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), h.pid);
    // from_chars stops at the first character that is no digit, so end must reach the blank: "12x
    // tool" is refused. "-5 tool" does parse, but a pid must be positive.
    if (ec != std::errc() || end != pid.data() + pid.size() || h.pid <= 0)
        return std::nullopt;
    const std::string_view program = text.substr(blank + 1);
    if (program.empty() || program.size() > kMaxProgramName)
        return std::nullopt;
    for (unsigned char c : program)
        if (c <= ' ' || c >= 0x7F)
            return std::nullopt;
    h.program = std::string(program);
    return h;
}

bool AppendUnderLock(const std::filesystem::path& file, const void* data, std::size_t len)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short-circuit: nothing is written unless the lock was taken. Closing the descriptor gives
    // the lock back.
    const bool ok = FlockRetry(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, data, len);
    ::close(fd);
    return ok;
}

} // namespace platform
