/*
 * Starts a program with posix_spawn, collects it with waitpid and sorts the outcome into a
 * ProgramRun. An error before the program runs leaves started false, while a failed wait leaves it
 * true with error set; Text tests the fields in that order.
 */
#include "platform/RunProgram.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::string ProgramRun::Text(const std::string& program) const
{
    if (!started)
        return "could not start " + program + ": " + std::strerror(error);
    if (error != 0)
        return "started " + program + ", but waiting for it failed: " + std::strerror(error);
    if (exited)
        return program + " ended with exit code " + std::to_string(exitCode);
    return program + " was ended by signal " + std::to_string(signal);
}

ProgramRun RunProgramAndWait(const std::vector<std::string>& argv)
{
    if (argv.empty())
        throw std::invalid_argument("RunProgramAndWait needs at least the program's path");
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    ProgramRun run;
    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions); e != 0) {
        run.error = e;
        return run;
    }
    // The program gets no descriptor of this process beyond the standard three.
    int e = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    if (e == 0)
        e = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, so e is what gets reported.
    if (e != 0) {
        run.error = e;
        return run;
    }
    run.started = true;
    int status = 0;
    pid_t r = 0;
    // A signal handled in this process can interrupt the wait; the child must still be collected,
    // so wait again.
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        run.error = errno;
        return run;
    }
    // exit(3) gives exited true and exitCode 3; an end by SIGKILL gives exited false and signal 9.
    run.exited = WIFEXITED(status);
    run.exitCode = run.exited ? WEXITSTATUS(status) : 0;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

} // namespace platform
