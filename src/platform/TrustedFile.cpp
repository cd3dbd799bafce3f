/*
 * Reads files and judges by their status who could have read or changed them. ReadTrustedFile
 * opens first, checks the open descriptor with IsTrustedFile and only then reads, so the status
 * and the bytes come from the same file even if the path is pointed elsewhere meanwhile.
 * CheckTrustedFile applies the same rule to a path without opening it, while ReadRegularFile
 * leaves out the owner and mode rules and asks only for a regular file.
 */
#include "platform/TrustedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads up to maxBytes from fd; false with errno on a read error.
bool ReadUpTo(int fd, std::string& text, std::size_t maxBytes)
{
    char buf[4096];
    while (text.size() < maxBytes) {
        // With maxBytes 5000, a full first read of 4096 leaves 904 to ask for, so the text cannot
        // pass the limit.
        const std::size_t want = std::min(sizeof buf, maxBytes - text.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

bool IsTrustedFile(const struct stat& st, uid_t user, FileTrust trust, std::string& whyNot)
{
    if (!S_ISREG(st.st_mode)) {
        whyNot = "it is not a plain file";
        return false;
    }
    // This rule looks at the write bits alone; user plays no part in it.
    if (trust == FileTrust::OwnerWrites) {
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            whyNot = "others can change it";
            return false;
        }
        return true;
    }
    // Root skips this branch, so a root-owned file of mode 0640 is accepted for root just as for
    // other users, while an ordinary user's own 0640 file is refused.
    if (st.st_uid == user && user != 0) {
        if ((st.st_mode & 077) != 0) {
            whyNot = "others can read or change it";
            return false;
        }
        return true;
    }
    if (st.st_uid != 0) {
        whyNot = "it belongs to another user";
        return false;
    }
    if ((st.st_mode & (S_IRWXO | S_IWGRP)) != 0) {
        whyNot = "others can read or change it";
        return false;
    }
    return true;
}

TrustedText ReadTrustedFile(const std::filesystem::path& file, FileTrust trust, std::size_t maxBytes)
{
    TrustedText out;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        out.result = errno == ENOENT ? TrustedRead::Absent : TrustedRead::Failed;
        out.whyNot = std::strerror(errno);
        return out;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // The message is taken before close, which may change errno; result is still Failed from
        // its default.
        out.whyNot = std::strerror(errno);
        ::close(fd);
        return out;
    }
    if (!IsTrustedFile(st, ::geteuid(), trust, out.whyNot)) {
        ::close(fd);
        out.result = TrustedRead::Untrusted;
        return out;
    }
    if (!ReadUpTo(fd, out.text, maxBytes)) {
        out.whyNot = std::strerror(errno);
        out.text.clear();
        ::close(fd);
        return out;
    }
    ::close(fd);
    out.result = TrustedRead::Ok;
    return out;
}

TrustedRead CheckTrustedFile(const std::filesystem::path& file, FileTrust trust, std::string& whyNot)
{
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return errno == ENOENT ? TrustedRead::Absent : TrustedRead::Failed;
    return IsTrustedFile(st, ::geteuid(), trust, whyNot) ? TrustedRead::Ok : TrustedRead::Untrusted;
}

int ReadRegularFile(const std::filesystem::path& file, std::string& text)
{
    text.clear();
    // O_NONBLOCK keeps the open itself from waiting on a FIFO.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct stat st{};
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int error = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return error;
    }
    // The largest size_t stands for no limit, so reading goes on to the end of the file.
    const bool ok = ReadUpTo(fd, text, static_cast<std::size_t>(-1));
    const int error = ok ? 0 : (errno != 0 ? errno : EIO);
    ::close(fd);
    return error;
}

} // namespace platform
