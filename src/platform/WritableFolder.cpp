/*
 * Checks with stat and access that a folder can take files, creating it first when the path names
 * nothing.
 */
#include "platform/WritableFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool EnsureWritableFolder(const std::filesystem::path& dir, std::string& whyNot)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            whyNot = std::strerror(errno);
            return false;
        }
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            whyNot = "it cannot be created: " + ec.message();
            return false;
        }
        // The first stat failed and did not describe the new folder, so the type check below needs
        // this second one.
        if (::stat(dir.c_str(), &st) != 0) {
            whyNot = std::strerror(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        whyNot = "it is not a folder";
        return false;
    }
    // Adding a file to a folder takes search permission as well as write.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        whyNot = std::string("it cannot be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace platform
