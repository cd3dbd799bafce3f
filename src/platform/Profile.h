#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class CProfileDocument;
class IFileOps;

// The application name, which is also the profile name of its settings.
inline constexpr const char* kAppProfileName = "7010_7410_M840_845_850 Tool";

// The user's profile in place of the registry key
// "Norvane Electronics Inc.\Korvo-VarurezEziz\<profile name>": one INI file with sections
// and entries as the registry has them. An empty section name stands for values held
// directly under the key. Reads never throw and fall back to the default; writes replace the
// file atomically under an advisory lock and keep every entry they do not touch.
//
// A write is a replace-and-rename (ReplaceFile.h): it takes the lock file
// "<profile name>.ini.lock" beside the profile, removes temporaries a killed writer left,
// reads the file again, changes its one entry, writes "<profile name>.ini.tmp-XXXXXX" (0600,
// fsync), renames it over the profile and syncs the folder: other threads and processes writing other entries
// lose nothing, and a crash leaves either the old or the new file. A file that does not parse
// is renamed to "<profile name>.ini.bad-<YYYYMMDD-HHMMSS>" and one log line says so; reads
// then give the defaults. The text layout and its escaping are described in ProfileDocument.h.
// Integers are stored as decimal text.
class CProfileStore {
public:
    // The folder: $KORVO_PROFILE_DIR when set (or the override), else
    // $XDG_CONFIG_HOME (default ~/.config)/Norvane Electronics Inc./Korvo-VarurezEziz.
    static std::filesystem::path DefaultFolder();
    static void SetFolderOverride(std::optional<std::filesystem::path> folder);

    // A store on <folder>/<profileName>.ini ('/' in the name becomes '_'). files defaults to
    // the real file system; it must outlive the store.
    CProfileStore(const std::filesystem::path& folder, const std::string& profileName,
                  IFileOps* files = nullptr);
    explicit CProfileStore(const std::filesystem::path& file, IFileOps* files = nullptr);

    const std::filesystem::path& File() const { return m_file; }

    int GetInt(const std::string& section, const std::string& entry, int def) const;
    std::string GetString(const std::string& section, const std::string& entry, const std::string& def) const;
    bool HasEntry(const std::string& section, const std::string& entry) const;

    // The line that says this store set a damaged file aside, once; empty when it did not (or
    // the line was taken already). The log may not run yet when that happens at start-up, so
    // the application tells the user itself.
    std::string TakeSetAsideNotice();

    // Return false (and log one line) when the file cannot be written.
    bool WriteInt(const std::string& section, const std::string& entry, int value);
    bool WriteString(const std::string& section, const std::string& entry, const std::string& value);

private:
    std::optional<std::string> Read(const std::string& section, const std::string& entry) const;
    bool Write(const std::string& section, const std::string& entry, const std::string& value);
    // Renames a file that does not parse aside, once more checked under the lock.
    void SetAside(const std::string& text) const;
    bool SetAsideLocked(const std::string& text) const;
    std::filesystem::path LockFile() const;

    std::filesystem::path m_file;
    IFileOps* m_files;
    mutable std::mutex m_noticeMutex;
    mutable std::string m_notice;
};

// The machine-wide values, read-only, from a file of the same layout in the installation's
// configuration folder (DefaultFile: /etc/korvotool/machine.ini when installed in /usr). A registry key below HKEY_LOCAL_MACHINE\SOFTWARE
// is a section named by its path, e.g. [Norvane Electronics Inc.\Shared Files]; the key's
// default value is the entry with an empty name ("=value"). A file that does not parse is
// left alone (it is not ours) and gives the defaults, with one log line.
class CMachineProfile {
public:
    explicit CMachineProfile(const std::filesystem::path& file, IFileOps* files = nullptr);
    static std::filesystem::path DefaultFile();
    int GetInt(const std::string& section, const std::string& entry, int def) const;
    std::string GetString(const std::string& section, const std::string& entry, const std::string& def) const;
    bool HasEntry(const std::string& section, const std::string& entry) const;

private:
    std::optional<std::string> Read(const std::string& section, const std::string& entry) const;

    std::filesystem::path m_file;
    IFileOps* m_files;
};

// The application's profile (profile name = application name). Set once at start-up;
// until then a store on the default folder with the tool's profile name.
CProfileStore& AppProfile();
void SetAppProfile(CProfileStore* profile);

} // namespace platform
