/*
 * Writes bytes to a file and reports the step that failed together with its error number. Both
 * writers open, hand the bytes to WriteAll and close; AppendToFileSynced also makes a missing
 * parent folder beforehand and calls fsync before closing. WriteFileResult::Text turns the stored
 * step and error into a message.
 */
#include "platform/WriteFile.h"

#include "platform/FdWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::string WriteFileResult::Text(const std::filesystem::path& file) const
{
    const char* step = "";
    switch (failed) {
    case Step::None: return {};
    case Step::Create: step = "cannot create "; break;
    case Step::Write: step = "cannot write "; break;
    case Step::Sync: step = "cannot flush to disk "; break;
    case Step::Close: step = "cannot close "; break;
    }
    return step + file.string() + ": " + std::strerror(error);
}

WriteFileResult WriteWholeFile(const std::filesystem::path& file, const void* data, std::size_t size, mode_t mode)
{
    WriteFileResult result;
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. The umask still
    // narrows mode for a new file: 0644 under umask 077 gives 0600.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        result.failed = WriteFileResult::Step::Create;
        result.error = errno;
        return result;
    }
    if (!WriteAll(fd, data, size)) {
        result.failed = WriteFileResult::Step::Write;
        result.error = errno;
        ::close(fd);
        return result;
    }
    // Some file systems report a delayed write error only at close, so its result counts too.
    if (::close(fd) != 0) {
        result.failed = WriteFileResult::Step::Close;
        result.error = errno;
    }
    return result;
}

WriteFileResult AppendToFileSynced(const std::filesystem::path& file, const std::string& text, mode_t mode)
{
    WriteFileResult result;
    std::error_code ec;
    // A bare name such as log.txt has no parent path and goes straight to the open; a folder that
    // exists keeps its mode.
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec)) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (!ec)
            std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, ec);
        if (ec) {
            result.failed = WriteFileResult::Step::Create;
            result.error = ec.value();
            return result;
        }
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        result.failed = WriteFileResult::Step::Create;
        result.error = errno;
        return result;
    }
    auto fail = [&](WriteFileResult::Step step) {
        result.failed = step;
        // errno is saved before close can overwrite it.
        result.error = errno;
        ::close(fd);
        return result;
    };
    if (!WriteAll(fd, text.data(), text.size()))
        return fail(WriteFileResult::Step::Write);
    if (::fsync(fd) != 0)
        return fail(WriteFileResult::Step::Sync);
    if (::close(fd) != 0) {
        result.failed = WriteFileResult::Step::Close;
        result.error = errno;
    }
    return result;
}

} // namespace platform
