#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace testsupport {

// A forked child running one function, with a pipe on which it reports numbers to its
// parent. The parent kills it (SIGKILL) or waits for it; a child still running when the
// object goes is killed and reaped.
class CForkedChild {
public:
    // Runs body in a new process; its return value is the exit code. body may call Report.
    static std::optional<CForkedChild> Start(const std::function<int(CForkedChild&)>& body);

    CForkedChild(CForkedChild&& other) noexcept;
    CForkedChild& operator=(CForkedChild&&) = delete;
    CForkedChild(const CForkedChild&) = delete;
    ~CForkedChild();

    // In the child: sends one number to the parent; false when the parent is gone.
    bool Report(std::uint32_t value);
    // In the parent: waits for the next number; nothing once the child has ended and every
    // number it sent has been taken.
    std::optional<std::uint32_t> NextReport();

    void Kill();
    struct Ended {
        bool killed = false; // by SIGKILL
        int exitCode = -1;   // when it returned
    };
    // Waits for the child to end (reaps it).
    Ended Wait();

private:
    CForkedChild(pid_t pid, int readFd, int writeFd) : m_pid(pid), m_read(readFd), m_write(writeFd) {}
    pid_t m_pid = -1;
    int m_read = -1;  // the parent's end
    int m_write = -1; // the child's end
};

} // namespace testsupport
