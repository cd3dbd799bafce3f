/*
 * Carries out file steps with POSIX calls from which a caller can build an atomic replacement:
 * WriteTemp fills a new file beside the target, Rename moves it over the target, and SyncFolder
 * then flushes the folder so the new name lasts through a crash. The class holds no state, so the
 * caller carries the temp path along and keeps the order. RemoveTemporaries finds leftovers by the
 * name pattern WriteTemp uses.
 */
#include "platform/FileOps.h"

#include "platform/FdWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

IFileOps::ReadResult CPosixFileOps::Read(const std::filesystem::path& file, std::string& text)
{
    text.clear();
    // A file linked from elsewhere (a dotfile manager) is read through the link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Absent : ReadResult::Failed;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            // text keeps whatever was read before the error, so use it only on Ok.
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool CPosixFileOps::MakeFolder(const std::filesystem::path& folder)
{
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::filesystem::path parent = folder.parent_path();
    // Recursion ends at the first existing ancestor; the root is its own parent, hence the
    // comparison.
    if (!parent.empty() && parent != folder && !MakeFolder(parent))
        return false;
    // Another process may create the folder after the stat above, so EEXIST counts as success.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

CLockFile::Result CPosixFileOps::Lock(CLockFile& lock, const std::filesystem::path& lockFile, bool wait)
{
    return wait ? lock.Lock(lockFile) : lock.TryLock(lockFile);
}

bool CPosixFileOps::WriteTemp(const std::filesystem::path& target, const std::string& text, mode_t mode,
                              std::filesystem::path& temp)
{
    // Same folder as the target, because rename cannot cross file systems.
    std::string name = target.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // created 0600
    if (fd < 0)
        return false;
    temp = name;
    bool ok = (mode == 0600 || ::fchmod(fd, mode) == 0) && WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // close and unlink may overwrite the errno of a failed step.
    const int err = errno;
    // close stands first so that it runs even when ok is already false.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(name.c_str());
        errno = err;
        return false;
    }
    return true;
}

bool CPosixFileOps::Rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool CPosixFileOps::SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void CPosixFileOps::Remove(const std::filesystem::path& file)
{
    ::unlink(file.c_str());
}

int CPosixFileOps::RemoveTemporaries(const std::filesystem::path& target)
{
    // For "conf/a.ini" the prefix is "a.ini.tmp-". A file another writer has not yet renamed
    // matches too, so call this only when none is at work.
    const std::string prefix = target.filename().string() + ".tmp-";
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

IFileOps& DefaultFileOps()
{
    static CPosixFileOps files;
    return files;
}

} // namespace platform
