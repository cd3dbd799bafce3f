#pragma once

#include <optional>
#include <string>

// Shows prompt on outFd and reads one line from inFd without echoing it, for the
// administrator's entry of an access code. On a terminal, echo is switched off for the read
// (typed-ahead input is discarded first) and restored afterwards, and the line end the user
// typed is echoed. From a pipe or file the line is read as it is. The line end ("\n" or
// "\r\n") is not part of the result; nothing when the input ends before any character.
namespace platform {

std::optional<std::string> PromptWithoutEcho(const std::string& prompt, int inFd = 0, int outFd = 2);

} // namespace platform
