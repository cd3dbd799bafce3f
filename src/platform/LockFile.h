#pragma once

#include "platform/Clock.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Who holds a lock file, as the holder wrote it there: so that a program refused the lock
// can tell the user which program to close.
struct LockHolder {
    long pid = 0;
    std::string program; // the holder's program file name ("korvotool")
    bool operator==(const LockHolder&) const = default;
};

// An exclusive advisory lock (flock) on a lock file, the one way the tool keeps other
// processes out: device locks, named claims, the writers of a replaced file. The lock file is
// created 0600 and opened without following links; it stays when the lock is given back
// (removing it would let two processes lock two different files). Each object is its own
// lock owner, so threads of one process exclude each other too. The kernel drops the lock
// when the holder ends, however it ends.
class CLockFile {
public:
    enum class Result {
        Acquired,      // held by this object (now or already)
        HeldElsewhere, // another holder has it (TryLock), or kept it past the time (LockWithin)
        Failed,        // the lock file could not be opened or locked; Error() says why
    };

    CLockFile() = default;
    ~CLockFile() { Unlock(); }
    CLockFile(CLockFile&& other) noexcept;
    CLockFile& operator=(CLockFile&& other) noexcept;
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

    // Never waits.
    Result TryLock(const std::filesystem::path& file);
    // Waits as long as another holder keeps it.
    Result Lock(const std::filesystem::path& file);
    // Retries every retryInterval on the project clock until the lock is taken or timeout
    // has passed.
    Result LockWithin(const std::filesystem::path& file, IClock::Duration timeout, IClock::Duration retryInterval);
    void Unlock();

    // Writes this process's pid and program name into the held lock file, replacing what an
    // earlier holder left there. False (Error() says why) when not held or the write failed.
    bool RecordHolder();
    // The holder a lock file names; nothing when the file is missing, empty or not in the
    // holder form (a holder between taking the lock and writing its name, or an old file).
    static std::optional<LockHolder> ReadHolder(const std::filesystem::path& file);
    // The holder form, one line: "<pid> <program>\n". The program name is at most
    // kMaxProgramName printable characters without blanks.
    static std::string FormatHolder(const LockHolder& holder);
    static std::optional<LockHolder> ParseHolder(std::string_view text);
    // This process as a holder ("unknown" for a program name the holder form cannot carry).
    static LockHolder ThisProcess();
    static constexpr std::size_t kMaxProgramName = 64;

    bool Held() const { return m_fd >= 0; }
    // errno of the last Failed result.
    int Error() const { return m_error; }

private:
    int Open(const std::filesystem::path& file);

    int m_fd = -1;
    int m_error = 0;
};

// Appends len bytes to the file (created 0600, links not followed) in one write while
// holding the file's own advisory lock, so two writers never interleave. Does not wait: a
// file another writer holds, or one that cannot be opened, is left alone (false).
bool AppendUnderLock(const std::filesystem::path& file, const void* data, std::size_t len);

} // namespace platform
