/*
 * Chooses the per-user runtime folder from the environment and creates the socket and lock folders
 * below it. Each level is checked before its path is returned, and an empty string reports
 * failure.
 */
#include "platform/sti/RuntimeFolder.h"

#include "platform/PlatformLog.h"
#include "platform/TempFolder.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace platform::sti {

bool EnsurePrivateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    std::string whyNot;
    // The qualification selects the function of the outer namespace; this wrapper adds the
    // logging.
    if (platform::EnsurePrivateFolder(path, whyNot, true))
        return true;
    PlatformLog("%s cannot be used: %s", path.c_str(), whyNot.c_str());
    return false;
}

std::string RuntimeFolder()
{
    std::string folder;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative value is ignored and the temporary folder is used.
    if (xdg && *xdg == '/') {
        folder = std::string(xdg) + "/korvotool";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
        // The effective user id keeps users who share a temporary folder apart.
        folder = base + "/korvotool-" + std::to_string(::geteuid());
    }
    return EnsurePrivateFolder(folder) ? folder : std::string();
}

namespace {
std::string SubFolder(const char* name)
{
    std::string root = RuntimeFolder();
    if (root.empty())
        return {};
    std::string path = root + "/" + name;
    return EnsurePrivateFolder(path) ? path : std::string();
}
} // namespace

std::string StiSocketFolder() { return SubFolder("sti"); }
std::string DeviceLockFolder() { return SubFolder("locks"); }

} // namespace platform::sti
