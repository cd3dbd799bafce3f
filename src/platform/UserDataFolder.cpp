/*
 * Works out the data folder's path from the environment first and the password database last.
 */
#include "platform/UserDataFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

std::filesystem::path UserDataFolder()
{
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks; HOME need
    // only be non-empty.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::filesystem::path(data) / "korvotool";
    std::filesystem::path home;
    if (const char* h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        home = pw->pw_dir;
    if (home.empty())
        return {};
    return home / ".local" / "share" / "korvotool";
}

} // namespace platform
