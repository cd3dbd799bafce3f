#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The installation's table of access codes: which code gives which user role. The table is a
// configuration file of the installation (system-wide, changed only by its administrator) that
// holds no code in the clear, only a salted PBKDF2-HMAC-SHA256 of each one with its role, in
// table order. A text supplied by the user is upper-cased and then compared whole: the first
// entry in table order whose code equals it gives the role. No trimming: a trailing blank
// matches nothing.
//
// File layout: '#' starts a comment line; every other non-blank line is one entry,
//     <role> pbkdf2-sha256 <iterations> <salt, hex> <hash, hex>
// A line that does not read is skipped with a log line; the other entries stay usable.

struct AccessCodeEntry {
    int role = 0;
    unsigned iterations = 0;
    std::string salt; // raw bytes
    std::string hash; // raw bytes (32)
};

class CAccessCodeTable {
public:
    static constexpr unsigned kDefaultIterations = 100000;
    static constexpr int kMaxCodeLength = 64;

    // The installation's configuration folder (/etc/<product> for an installation in /usr;
    // platform::CurrentInstallLayout).
    static std::filesystem::path ConfigurationFolder();
    // The override when set; else <build tree>/access-codes for a program run from the build
    // tree (the build copies the shipped table there, so changing it never touches the source
    // tree's tracked file); else <configuration folder>/access-codes.
    static std::filesystem::path DefaultFile();
    static void SetFileOverride(std::optional<std::filesystem::path> file);

    // Reads the table; false (empty table, one log line) when the file cannot be read or may be
    // changed by users other than its owner.
    bool Load(const std::filesystem::path& file);
    // Writes the table atomically (a temporary file beside it, synced, renamed over it), mode
    // 0644. False with whyNot set on failure; the old file is then untouched.
    bool Save(const std::filesystem::path& file, std::string& whyNot) const;
    // The file's text; nullopt (with the reason) when an entry has no hash.
    std::optional<std::string> Text(std::string& whyNot) const;

    // The role of the text the user supplied, 0 when no entry matches.
    int Lookup(const std::string& supplied) const;

    // Administration. A code is upper-cased first and must then be 1 to kMaxCodeLength
    // printable ASCII characters without blanks; roles are 1, 3, 4, 5 and 6.
    // SetCode gives a code a role: the entry of that code keeps its place, a new code is
    // appended. ChangeCode replaces an entry's code, keeping its place and role. RemoveCode drops
    // the entry. Each returns false with whyNot set when it changes nothing.
    bool SetCode(const std::string& code, int role, std::string& whyNot,
                 unsigned iterations = kDefaultIterations);
    bool ChangeCode(const std::string& oldCode, const std::string& newCode, std::string& whyNot,
                    unsigned iterations = kDefaultIterations);
    bool RemoveCode(const std::string& code, std::string& whyNot);

    const std::vector<AccessCodeEntry>& Entries() const { return m_entries; }
    // Lines of the last Load that did not read.
    int SkippedLines() const { return m_skipped; }

    // The line the log gets when a role is set ("User = SERVICE\n" ...); empty for others.
    static const char* RoleLogLine(int role);

    // The text as it is compared: ASCII letters upper-cased, every other byte kept.
    static std::string UpperCase(const std::string& text);
    static bool IsValidCode(const std::string& upperCode);
    static bool IsValidRole(int role);
    // PBKDF2-HMAC-SHA256 of the code, 32 bytes.
    static std::string Hash(const std::string& code, const std::string& salt, unsigned iterations);
    static AccessCodeEntry MakeEntry(const std::string& upperCode, int role, unsigned iterations);
    static bool Matches(const AccessCodeEntry& entry, const std::string& upperText);

private:
    // Index of the first entry of this code, or -1.
    int Find(const std::string& upperCode) const;

    std::vector<AccessCodeEntry> m_entries;
    int m_skipped = 0;
};

// The administrator's change of the installation's table: under an advisory lock on the
// file's folder (never waiting: a change in progress elsewhere is reported), reads the file
// (absent: an empty table), applies change and saves the result atomically. False with whyNot
// set when the change or the save fails; the file is then as before.
bool UpdateAccessCodeFile(const std::filesystem::path& file,
                          const std::function<bool(CAccessCodeTable&, std::string& whyNot)>& change,
                          std::string& whyNot);
