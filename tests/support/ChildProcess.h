#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A child process with its stdin and stdout on pipes, started without a shell and with this
// process's environment (so it shares the test's runtime folder). Killed when the object ends
// and it is still running.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The next line the child writes (waits for it; empty at the end of its output).
    std::string ReadLine();
    // Reads lines until one begins with prefix; false when the output ends first.
    bool WaitForLine(const std::string& prefix);
    void CloseStdin();
    void Signal(int sig);
    // Waits for the child to end; its wait status.
    int Wait();

    // This test program's own path, for running it again as a helper process.
    static std::string Self();

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    bool m_outputEnded = false;
};

} // namespace testsupport
