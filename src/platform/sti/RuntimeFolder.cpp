#include "platform/sti/RuntimeFolder.h"

#include "platform/PlatformLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sti {

bool EnsurePrivateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        PlatformLog("cannot create %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        PlatformLog("%s is not a folder of this user", path.c_str());
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        PlatformLog("cannot restrict %s", path.c_str());
        return false;
    }
    return true;
}

std::string RuntimeFolder()
{
    std::string folder;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/') {
        folder = std::string(xdg) + "/korvotool";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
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
