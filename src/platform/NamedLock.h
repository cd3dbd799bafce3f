#pragma once

#include "platform/LockFile.h"

#include <filesystem>
#include <string>

namespace platform {

// A lock known by name to every process of the user, in place of a named mutex: an advisory
// lock (flock) on the file "<name>.lock" in the user's runtime folder. The file stays when the
// lock is given back (removing it would let two processes lock two different files); the
// kernel drops the lock when its holder ends, however it ends.
class CNamedLock {
public:
    enum class Result {
        Acquired,     // held by this object (now or already)
        HeldElsewhere, // another holder has it; this object holds nothing
        Failed,       // the lock file could not be opened or locked
    };

    // folder empty: DefaultFolder().
    explicit CNamedLock(std::string name, std::filesystem::path folder = {});
    ~CNamedLock();
    CNamedLock(const CNamedLock&) = delete;
    CNamedLock& operator=(const CNamedLock&) = delete;

    // Never waits: a lock held elsewhere is reported at once.
    Result TryAcquire();
    void Release();
    bool IsHeld() const { return m_lock.Held(); }

    const std::string& Name() const { return m_name; }
    std::filesystem::path File() const;

    // $XDG_RUNTIME_DIR when it is a private folder of the user, else the private temporary
    // folder (TempFolder.h).
    static std::filesystem::path DefaultFolder();
    // The name as a file name: characters other than letters, digits, blank, '.', '_' and
    // '-' become '_', and ".lock" is appended.
    static std::string FileNameFor(const std::string& name);

private:
    std::string m_name;
    std::filesystem::path m_folder;
    CLockFile m_lock;
};

} // namespace platform
