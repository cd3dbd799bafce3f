#pragma once

#include "ui/Backend.h"

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// Runs a line-based script against the open dialogs of whichever backend is installed
// (the language is described in README.md). It is the driver of the modal loops: each time
// a dialog waits for the user, the next line runs.
class CScriptRunner final : public IDriver {
public:
    CScriptRunner(const std::string& script, std::ostream& out, std::ostream& err);
    ~CScriptRunner() override;

    // The program's own commands: a line "host <word> [args...]" calls this with the words
    // after "host" and fails with the text it returns, unless that is empty. Lets a program
    // change the world around its dialogs (a device plugged in) at a point of the script.
    using HostCommand = std::function<std::string(const std::vector<std::string>& args)>;
    void SetHostCommand(HostCommand command) { m_host = std::move(command); }

    // Installs itself as the driver, calls openDialogs (which runs the dialogs modally),
    // runs what is left of the script, and returns 0 when every line ran and every
    // expectation held; otherwise 1, with the failures written to err.
    int Run(const std::function<void()>& openDialogs);

    bool Step() override;
    std::optional<std::string> AnswerFileDialog(const FileDialogRequest& req) override;

private:
    struct Command {
        int line = 0;
        std::string text;
        std::vector<std::string> args; // args[0] is the command word
        std::optional<std::chrono::steady_clock::time_point> end; // of a wait in progress
        bool consumed = false;
    };

    bool Execute(size_t index);
    bool RunWait(size_t index, bool forCaption);
    void Fail(const Command& c, const std::string& what);
    void SkipConsumed();

    std::vector<Command> m_cmds;
    size_t m_pos = 0;
    bool m_ended = false;
    std::ostream& m_out;
    std::ostream& m_err;
    std::vector<std::string> m_parseErrors;
    HostCommand m_host;
};

} // namespace ui
