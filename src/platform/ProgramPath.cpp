/*
 * Locates the running program and derives related paths from it; apart from reading the /proc
 * link, the functions only compare and join text.
 */
#include "platform/ProgramPath.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::filesystem::path CurrentProgramPath()
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the returned length sets the end of the string.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::filesystem::path(std::string(buf, static_cast<std::size_t>(n))) : std::filesystem::path();
}

bool IsInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const std::string p = path.string(), dir = folder.string();
    // The slash test keeps /usr/lib2/x from counting as inside /usr/lib. Nothing is normalised, so
    // folder must come without a trailing slash.
    return !dir.empty() && p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/';
}

std::vector<std::filesystem::path> ProgramFileCandidates(const std::filesystem::path& programPath,
                                                         const std::string& suffix,
                                                         const std::filesystem::path& configurationFolder)
{
    std::vector<std::filesystem::path> out;
    if (programPath.empty())
        return out;
    out.emplace_back(programPath.string() + suffix);
    out.push_back(configurationFolder / (programPath.filename().string() + suffix));
    return out;
}

} // namespace platform
