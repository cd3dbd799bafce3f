#pragma once

#include <filesystem>

namespace platform {

// The tool's folder of the user's lasting data: $XDG_DATA_HOME/korvotool, else
// ~/.local/share/korvotool ($HOME, else the password database's home). Empty when neither
// names a home. The folder is not created here.
std::filesystem::path UserDataFolder();

} // namespace platform
