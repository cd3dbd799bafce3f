#pragma once

#include <string>
#include <vector>

namespace platform {

// How a program started by RunProgramAndWait ended.
struct ProgramRun {
    bool started = false;  // false: it could not be started (error says why)
    int error = 0;         // errno of the failed start or wait
    bool exited = false;   // ended by exit (exitCode) rather than by a signal (signal)
    int exitCode = 0;
    int signal = 0;

    // "started: exit code 0", "could not start /x: No such file or directory", ...
    std::string Text(const std::string& program) const;
};

// Starts argv[0] with exactly these arguments (no shell, no search of PATH), with the
// caller's environment and only its standard input, output and error, and waits without a
// time limit until it has ended. argv must not be empty.
ProgramRun RunProgramAndWait(const std::vector<std::string>& argv);

} // namespace platform
