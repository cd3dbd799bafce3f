#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Makes sure dir can hold the tool's files: an existing folder that the user may write, or a
// folder created now (with its parents) when absent. False with the reason when dir is a
// plain file, cannot be created, or cannot be written.
bool EnsureWritableFolder(const std::filesystem::path& dir, std::string& whyNot);

} // namespace platform
