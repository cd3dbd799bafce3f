#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CLocRaw;

// Localised texts keyed by their English wording (UTF-8 on Linux).
//
// The localisation file is UTF-16LE text holding a language table ("1033=English" and the
// lines after it up to an empty line) and entry groups: "English=<text>", then one
// "<language name>=<translation>" line per language, the group ending at an empty line.

// The process-wide table of one loaded localisation file. Filled once, then only read.
class CLocText {
public:
    CLocText() = default;
    virtual ~CLocText() = default;

    // Reads the file; false (and nothing changes) when it cannot be read, is empty, or has
    // no usable language table (no "1033=English" followed by at least one other language).
    bool LoadFile(const std::string& path);
    // The same for a file's contents already in memory.
    bool LoadData(const std::uint8_t* data, std::size_t size);

    // The translation of `key` for the language, or `key` itself.
    std::string Lookup(const std::string& key, std::uint16_t languageId) const;

    // The line-list primitives. `pos` is advanced past every line examined. In name mode
    // (`exact` false, key ending in "=") a line matches when its part before its first "="
    // equals the key without its "=". An empty line ends the search when `stopAtEmpty`.
    std::string FindLine(const std::string& key, std::size_t& pos, bool stopAtEmpty, bool exact) const;
    std::string ValueOf(const std::string& name, std::size_t pos) const;
    std::string LanguageName(std::uint16_t languageId) const;
    void BuildLanguageTable();

    bool IsLoaded() const { return !m_lines.empty(); }
    const std::vector<std::string>& Lines() const { return m_lines; }
    const std::vector<unsigned>& LanguageIds() const { return m_languageIds; }
    const std::vector<std::string>& LanguageNames() const { return m_languageNames; }

private:
    bool Load(CLocRaw& raw);
    void BuildIndex();

    std::vector<unsigned> m_languageIds;
    std::vector<std::string> m_languageNames;
    std::vector<std::string> m_lines;
    // Position of the first line equal to each "English=..." line: the exact search of
    // Lookup without the scan from the start.
    std::unordered_map<std::string, std::size_t> m_englishIndex;
};

// The text language for every later lookup (a Windows language identifier, e.g. 0x0411).
void SetTextLanguage(unsigned short languageId);
unsigned short GetTextLanguage();

// The translation of `english` for the text language, or `english` itself. Loads the
// localisation file on first use (and retries on each call while none was found). Safe to
// call from several threads at once.
std::string LocalText(const std::string& english);

struct LocalFont {
    std::string face;
    int pointSize;
};
// The dialog font: the translation of "MS Sans Serif/8" read as face "/" point size.
LocalFont LocalDialogFont();

// Tries "./<application name>.LOC", "./VarurezEziz.LOC" and
// "<data folder>/Daruzuz/VarurezEziz.LOC" in order; true when one was loaded.
bool LoadLocalisationFile();

// The application name of the first candidate file ("7010_7410_M840_845_850 Tool" by default).
void SetLocalisationAppName(const std::string& name);
// The installation's data folder: <prefix>/share/<product> beside the program's bin folder,
// or the source tree's resources/ when the program runs from the build tree. Settable;
// an empty folder restores that default.
void SetLocalisationDataFolder(const std::string& folder);
std::string LocalisationDataFolder();

// Forgets the loaded file so the next lookup searches again. For tests: no lookup may run
// at the same time.
void ResetLocalisation();
