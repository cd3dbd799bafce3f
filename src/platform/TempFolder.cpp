/*
 * Picks the temporary folder and, for the fallback under /tmp, creates or checks it.
 * PrivateTempFolder returns a non-empty TMPDIR as it stands; otherwise EnsurePrivateFolder must
 * accept the per-user folder before its path is handed out.
 */
#include "platform/TempFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool EnsurePrivateFolder(const std::filesystem::path& dir, std::string& whyNot, bool tighten)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        whyNot = std::string("cannot create it: ") + std::strerror(errno);
        return false;
    }
    struct stat st{};
    // lstat looks at a link itself, so a link to a folder fails the folder test below.
    if (::lstat(dir.c_str(), &st) != 0) {
        whyNot = std::string("cannot inspect it: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        whyNot = "it is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        whyNot = "it belongs to another user";
        return false;
    }
    // Mode 0755 leaves 055 under the mask: refused, or set to 0700 with tighten, which is tried
    // only after the owner check.
    if ((st.st_mode & 077) != 0 && !(tighten && ::chmod(dir.c_str(), 0700) == 0)) {
        whyNot = "others have access to it";
        return false;
    }
    return true;
}

std::filesystem::path PrivateTempFolder()
{
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir)
        return tmpdir;
    const std::filesystem::path dir = "/tmp/korvotool-" + std::to_string(::geteuid());
    std::string whyNot;
    if (!EnsurePrivateFolder(dir, whyNot)) {
        std::fprintf(stderr, "korvotool: temporary folder %s refused: %s\n", dir.c_str(), whyNot.c_str());
        return {};
    }
    return dir;
}

} // namespace platform
