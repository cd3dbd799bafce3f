#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The file operations of the profile store, behind an interface so a test can make one of
// them fail (a full disk, a crash before the rename) and check what is left on disk.
class IProfileFiles {
public:
    enum class ReadResult { Ok, Absent, Failed };

    virtual ~IProfileFiles() = default;

    virtual ReadResult Read(const std::filesystem::path& file, std::string& text) = 0;
    // Creates the folder and any missing parents with mode 0700.
    virtual bool MakeFolder(const std::filesystem::path& folder) = 0;
    // Takes an exclusive advisory lock on lockFile (created 0600 if absent), waiting for other
    // holders. Returns a handle for Unlock, or -1.
    virtual int Lock(const std::filesystem::path& lockFile) = 0;
    virtual void Unlock(int handle) = 0;
    // Writes text to a new file (mode 0600) in the folder of target, flushed to the disk.
    virtual bool WriteTemp(const std::filesystem::path& target, const std::string& text,
                           std::filesystem::path& temp) = 0;
    virtual bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual bool SyncFolder(const std::filesystem::path& folder) = 0;
    virtual void Remove(const std::filesystem::path& file) = 0;
};

// The real thing: POSIX calls. The lock file is opened without following links.
class CPosixProfileFiles : public IProfileFiles {
public:
    ReadResult Read(const std::filesystem::path& file, std::string& text) override;
    bool MakeFolder(const std::filesystem::path& folder) override;
    int Lock(const std::filesystem::path& lockFile) override;
    void Unlock(int handle) override;
    bool WriteTemp(const std::filesystem::path& target, const std::string& text,
                   std::filesystem::path& temp) override;
    bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool SyncFolder(const std::filesystem::path& folder) override;
    void Remove(const std::filesystem::path& file) override;
};

IProfileFiles& DefaultProfileFiles();

} // namespace platform
