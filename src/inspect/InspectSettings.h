#pragma once

#include <filesystem>
#include <string>

// The limits the inspection pages read: the settings file of the installation (the program's
// path with ".ini", else the configuration folder's), one section per check. Read-only;
// every read opens the file anew, so a changed file counts from the next read.
class CInspectSettings {
public:
    // The running program's settings file.
    CInspectSettings();
    explicit CInspectSettings(std::filesystem::path file);

    int GetInt(const std::string& section, const std::string& key, int def) const;
    // At most 1023 characters of the value, as the fixed buffer of the readers allowed.
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    const std::filesystem::path& File() const { return m_file; }

    // The file the wizard's pages use; tests point it elsewhere (empty: the default again).
    static void SetFileForPages(std::filesystem::path file);
    static CInspectSettings ForPages();

private:
    std::filesystem::path m_file;
};
