#pragma once

#include "link/CmdError.h"

#include <string>

namespace adjust {

// An adjustment that cannot go on: the user's text, and what found it for the log and the
// error's context.
[[noreturn]] inline void Fail(const std::string& text, const std::string& where)
{
    CCmdError error(text);
    error.SetCommand(where);
    throw error;
}

} // namespace adjust
