#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace platform {

// The outcome of writing one whole file: which step failed and the system's reason.
struct WriteFileResult {
    enum class Step { None, Create, Write, Sync, Close };
    Step failed = Step::None;
    int error = 0; // errno of the failed step

    bool Ok() const { return failed == Step::None; }
    // "cannot create /x/y.txt: Permission denied" and the like; empty when Ok.
    std::string Text(const std::filesystem::path& file) const;
};

// Creates the file or truncates an existing one (never through a symbolic link) and writes
// the bytes. Used for debug and table files that a reader never needs to find whole, so there
// is no replace-and-rename; a file that cannot be created is left as it was.
[[nodiscard]] WriteFileResult WriteWholeFile(const std::filesystem::path& file, const void* data, std::size_t size,
                                             mode_t mode = 0644);
[[nodiscard]] inline WriteFileResult WriteWholeFile(const std::filesystem::path& file, const std::string& text,
                                                    mode_t mode = 0644)
{
    return WriteWholeFile(file, text.data(), text.size(), mode);
}

// Appends the bytes to the file (created when absent, never through a symbolic link, with
// any missing folders made 0700) and flushes them to the disk before it returns: a record
// that must survive a power cut once the call has said Ok.
[[nodiscard]] WriteFileResult AppendToFileSynced(const std::filesystem::path& file, const std::string& text,
                                                 mode_t mode = 0644);

} // namespace platform
