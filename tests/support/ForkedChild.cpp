/*
 * Runs a function in a forked copy of the test process and carries numbers back through a pipe.
 * Start makes the pipe before forking, so both processes hold it and each closes the end it does
 * not use. NextReport then takes what Report sent, and Wait reaps the child; a positive m_pid
 * marks one not yet reaped.
 */
#include "support/ForkedChild.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace testsupport {

std::optional<CForkedChild> CForkedChild::Start(const std::function<int(CForkedChild&)>& body)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        CForkedChild self(0, -1, fds[1]);
        const int code = body(self);
        ::_exit(code); // no destructors or atexit handlers of the parent's copy
    }
    ::close(fds[1]);
    // The write end is closed here first; left open, it would keep NextReport waiting after the
    // child's end.
    return CForkedChild(pid, fds[0], -1);
}

CForkedChild::CForkedChild(CForkedChild&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_read(std::exchange(other.m_read, -1)),
      m_write(std::exchange(other.m_write, -1))
{
}

CForkedChild::~CForkedChild()
{
    if (m_pid > 0) {
        Kill();
        Wait();
    }
    if (m_read >= 0)
        ::close(m_read);
}

bool CForkedChild::Report(std::uint32_t value)
{
    ssize_t n;
    do {
        n = ::write(m_write, &value, sizeof value); // a pipe takes it whole (less than PIPE_BUF)
    } while (n < 0 && errno == EINTR);
    return n == sizeof value;
}

std::optional<std::uint32_t> CForkedChild::NextReport()
{
    std::uint32_t value = 0;
    std::size_t got = 0;
    // A read may bring fewer than four bytes, so they are gathered; an end inside a number gives
    // nothing.
    while (got < sizeof value) {
        const ssize_t n = ::read(m_read, reinterpret_cast<char*>(&value) + got, sizeof value - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += std::size_t(n);
    }
    return value;
}

void CForkedChild::Kill()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

CForkedChild::Ended CForkedChild::Wait()
{
    Ended ended;
    if (m_pid <= 0)
        return ended;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Cleared so that a later Kill or Wait cannot touch a reused process id.
    m_pid = -1;
    if (r > 0 && WIFSIGNALED(status))
        ended.killed = WTERMSIG(status) == SIGKILL;
    else if (r > 0 && WIFEXITED(status))
        ended.exitCode = WEXITSTATUS(status);
    return ended;
}

} // namespace testsupport
