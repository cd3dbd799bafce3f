#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>

struct stat;

// Reading files whose contents give rights (an access code, the table of codes): the file is
// believed only when nobody but its owner (or root) could have put the contents there.
namespace platform {

enum class FileTrust {
    // A regular file owned by the user or by root; when owned by the user, closed to group
    // and others (mode & 077 == 0); when owned by root, closed to others and writable only by
    // root (its group may read it). For files that hold a secret in the clear.
    Private,
    // A regular file that neither its group nor others may write. For files that anyone may
    // read but only their owner may change.
    OwnerWrites,
};

// Whether a file with this status may be trusted by user; whyNot says why not.
bool IsTrustedFile(const struct stat& st, uid_t user, FileTrust trust, std::string& whyNot);

enum class TrustedRead { Ok, Absent, Untrusted, Failed };

struct TrustedText {
    TrustedRead result = TrustedRead::Failed;
    std::string text;
    std::string whyNot; // Untrusted: the reason; Failed: the system's reason
};

// Opens the file without blocking (a FIFO is refused by its status, not waited on), checks
// the opened file's status for the effective user and reads at most maxBytes of it.
TrustedText ReadTrustedFile(const std::filesystem::path& file, FileTrust trust, std::size_t maxBytes);

// The status check alone, of the file the path names now (links followed). Absent when there
// is none.
TrustedRead CheckTrustedFile(const std::filesystem::path& file, FileTrust trust, std::string& whyNot);

// A regular file read whole; FIFOs, devices and folders are refused without blocking on
// them (EINVAL, EISDIR). Returns 0 or the errno of the failure.
int ReadRegularFile(const std::filesystem::path& file, std::string& text);

} // namespace platform
