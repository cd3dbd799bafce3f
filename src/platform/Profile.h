#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The user's profile in place of the registry key
// "Norvane Electronics Inc.\Korvo-VarurezEziz\<profile name>": one INI file with sections
// and entries as the registry has them. An empty section name stands for values held
// directly under the key. Reads never throw and fall back to the default; writes replace the
// file atomically under an advisory lock and keep every entry they do not touch.
class CProfileStore {
public:
    // The folder: $KORVO_PROFILE_DIR when set (or the override), else
    // $XDG_CONFIG_HOME (default ~/.config)/Norvane Electronics Inc./Korvo-VarurezEziz.
    static std::filesystem::path DefaultFolder();
    static void SetFolderOverride(std::optional<std::filesystem::path> folder);

    // A store on <folder>/<profileName>.ini.
    CProfileStore(const std::filesystem::path& folder, const std::string& profileName);
    explicit CProfileStore(const std::filesystem::path& file);

    const std::filesystem::path& File() const { return m_file; }

    int GetInt(const std::string& section, const std::string& entry, int def) const;
    std::string GetString(const std::string& section, const std::string& entry, const std::string& def) const;
    bool HasEntry(const std::string& section, const std::string& entry) const;

    // Return false (and log one line) when the file cannot be written.
    bool WriteInt(const std::string& section, const std::string& entry, int value);
    bool WriteString(const std::string& section, const std::string& entry, const std::string& value);

private:
    std::filesystem::path m_file;
};

// The machine-wide values, read-only, from a file of the same layout under /etc/.
class CMachineProfile {
public:
    explicit CMachineProfile(const std::filesystem::path& file);
    static std::filesystem::path DefaultFile();
    int GetInt(const std::string& section, const std::string& entry, int def) const;
    std::string GetString(const std::string& section, const std::string& entry, const std::string& def) const;

private:
    std::filesystem::path m_file;
};

// The application's profile (profile name = application name). Set once at start-up;
// until then a store on the default folder with the tool's profile name.
CProfileStore& AppProfile();
void SetAppProfile(CProfileStore* profile);

} // namespace platform
