#pragma once

#include "platform/LockFile.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace platform {

// The file operations of a replace-and-rename (ReplaceFile.h) and of the profile store,
// behind an interface so a test can make one of them fail (a full disk, a crash before the
// rename) and check what is left on disk.
class IFileOps {
public:
    enum class ReadResult { Ok, Absent, Failed };

    virtual ~IFileOps() = default;

    virtual ReadResult Read(const std::filesystem::path& file, std::string& text) = 0;
    // Creates the folder and any missing parents with mode 0700.
    virtual bool MakeFolder(const std::filesystem::path& folder) = 0;
    // Takes the lock file's lock, waiting for another holder when wait is set.
    virtual CLockFile::Result Lock(CLockFile& lock, const std::filesystem::path& lockFile, bool wait) = 0;
    // Writes text to a new file "<target>.tmp-XXXXXX" with the given mode, flushed to the disk.
    virtual bool WriteTemp(const std::filesystem::path& target, const std::string& text, mode_t mode,
                           std::filesystem::path& temp) = 0;
    virtual bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual bool SyncFolder(const std::filesystem::path& folder) = 0;
    virtual void Remove(const std::filesystem::path& file) = 0;
    // Removes every "<target>.tmp-*" beside the target; returns how many went.
    virtual int RemoveTemporaries(const std::filesystem::path& target) = 0;
};

// The real thing: POSIX calls.
class CPosixFileOps : public IFileOps {
public:
    ReadResult Read(const std::filesystem::path& file, std::string& text) override;
    bool MakeFolder(const std::filesystem::path& folder) override;
    CLockFile::Result Lock(CLockFile& lock, const std::filesystem::path& lockFile, bool wait) override;
    bool WriteTemp(const std::filesystem::path& target, const std::string& text, mode_t mode,
                   std::filesystem::path& temp) override;
    bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool SyncFolder(const std::filesystem::path& folder) override;
    void Remove(const std::filesystem::path& file) override;
    int RemoveTemporaries(const std::filesystem::path& target) override;
};

IFileOps& DefaultFileOps();

} // namespace platform
