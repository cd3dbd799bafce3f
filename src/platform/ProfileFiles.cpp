/*
 * Carries out the file steps of a profile change with POSIX calls: reading, making folders,
 * locking, and writing a temporary that is renamed into place. The class keeps no state, so the
 * caller carries the lock handle and the temporary's path from one call to the next. To replace a
 * file, the temporary is written and flushed before the rename and the folder is synced after it,
 * all while the lock is held.
 */
#include "platform/ProfileFiles.h"
#include "platform/FdWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

} // namespace

// Only ENOENT counts as Absent, so a caller can tell a missing profile from one it cannot read.
// After Failed, text may hold the part read before the error.
IProfileFiles::ReadResult CPosixProfileFiles::Read(const std::filesystem::path& file, std::string& text)
{
    text.clear();
    // A profile linked from elsewhere (a dotfile manager) is read through the link.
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
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool CPosixProfileFiles::MakeFolder(const std::filesystem::path& folder)
{
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::filesystem::path parent = folder.parent_path();
    // The recursion ends at a folder that exists, at the empty parent of a relative path, or at
    // the root, which is its own parent.
    if (!parent.empty() && parent != folder && !MakeFolder(parent))
        return false;
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

int CPosixProfileFiles::Lock(const std::filesystem::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // Each open is its own lock owner, so threads of this process exclude each other too.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Closing the descriptor releases the lock. The lock file stays in place: if it were removed, a
// waiter could lock the deleted file while a newcomer locks a fresh one.
void CPosixProfileFiles::Unlock(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

bool CPosixProfileFiles::WriteTemp(const std::filesystem::path& target, const std::string& text,
                                   std::filesystem::path& temp)
{
    // The temporary sits beside the target because rename cannot cross file systems.
    std::string name = target.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return false;
    temp = name;
    // The flush comes before any rename, so the target's name is not moved to contents still
    // missing from the disk. close is checked as well, since it can report a late write error.
    const bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) {
        ::unlink(name.c_str());
        return false;
    }
    return true;
}

bool CPosixProfileFiles::Rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool CPosixProfileFiles::SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void CPosixProfileFiles::Remove(const std::filesystem::path& file)
{
    ::unlink(file.c_str());
}

IProfileFiles& DefaultProfileFiles()
{
    static CPosixProfileFiles files;
    return files;
}

} // namespace platform
