#pragma once

#include <string>

namespace platform::sti {

// The per-user runtime folder of the tool: $XDG_RUNTIME_DIR/korvotool, or the private
// temporary folder ($TMPDIR or /tmp, then korvotool-<uid>) when XDG_RUNTIME_DIR is unset.
// Created 0700 and checked to be a real folder owned by this user. Empty on failure.
std::string RuntimeFolder();
// The folder of the driver sockets (<runtime>/sti) and of the device lock files
// (<runtime>/locks); both created like the runtime folder. Empty on failure.
std::string StiSocketFolder();
std::string DeviceLockFolder();
// Creates path (one level) 0700 when absent and checks it: a folder, not a link, owned by
// this user, no access for others (tightened when it is ours). False when unusable.
bool EnsurePrivateFolder(const std::string& path);

} // namespace platform::sti
