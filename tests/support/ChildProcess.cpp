/*
 * Runs a program with its standard input and output joined to the parent by two pipes. The
 * constructor spawns it, the read methods take its output line by line, and Wait reaps it. Reaping
 * sets m_pid to -1, which turns later Signal and Wait calls into no-ops.
 */
#include "support/ChildProcess.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 copies lack close-on-exec, so the child keeps these two while the original pipe ends
    // close at exec.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&m_pid, args[0], &fa, nullptr, args.data(), environ) != 0)
        m_pid = -1;
    // The parent's copy of out[1] must go too, or ReadLine would never see end of output.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
}

ChildProcess::~ChildProcess()
{
    // Killing first keeps Wait from blocking on a child that is still running.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
    if (m_stdin >= 0)
        ::close(m_stdin);
    if (m_stdout >= 0)
        ::close(m_stdout);
}

std::string ChildProcess::ReadLine()
{
    std::string line;
    char c;
    for (;;) {
        // Reading single bytes leaves everything after the newline in the pipe for the next call.
        if (::read(m_stdout, &c, 1) != 1) {
            m_outputEnded = true;
            break;
        }
        if (c == '\n')
            break;
        line += c;
    }
    return line;
}

bool ChildProcess::WaitForLine(const std::string& prefix)
{
    for (;;) {
        const std::string line = ReadLine();
        if (line.rfind(prefix, 0) == 0)
            return true;
        // Tested after the match, so a last line without a newline still counts.
        if (m_outputEnded)
            return false;
    }
}

void ChildProcess::CloseStdin()
{
    if (m_stdin >= 0)
        ::close(m_stdin);
    m_stdin = -1;
}

void ChildProcess::Signal(int sig)
{
    if (m_pid > 0)
        ::kill(m_pid, sig);
}

int ChildProcess::Wait()
{
    int status = 0;
    if (m_pid > 0)
        ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
}

std::string ChildProcess::Self()
{
    char self[PATH_MAX];
    // readlink adds no terminator, so n sets the string's length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
}

} // namespace testsupport
