#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The running program's path (/proc/self/exe); empty when it cannot be read.
std::filesystem::path CurrentProgramPath();

// True when path lies inside folder (not the folder itself).
bool IsInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The places of a file named after the program, in the order they are tried: the program's
// path with the suffix appended (no upper-casing: paths are case-sensitive), then
// <configuration folder>/<program name><suffix>. Empty when the program path is empty.
std::vector<std::filesystem::path> ProgramFileCandidates(const std::filesystem::path& programPath,
                                                         const std::string& suffix,
                                                         const std::filesystem::path& configurationFolder);

} // namespace platform
