/*
 * Translates English texts through a localisation file that is loaded on first use and shared by
 * the whole process. LocalText fetches the published table, loading it if there is none, and asks
 * it for the current language. The table keeps the file's lines in order: an index leads to the
 * "English=" line, and the translation is searched from there to the next empty line. A text
 * without a translation comes back unchanged. Lookups read the table without a lock, so it must
 * not change once published.
 */
#include "app/base/LocText.h"

#include "app/base/LocRaw.h"

#include "platform/InstallLayout.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>


namespace {

constexpr const char* kEnglishPrefix = "English=";
constexpr const char* kTableStart = "1033=English";
constexpr const char* kFontKey = "MS Sans Serif/8";
constexpr const char* kFileName = "VarurezEziz.LOC";
constexpr int kDefaultPointSize = 8;

// Decimal reading as the C library's atoi does it: leading blanks, a sign, then digits;
// anything else ends the number (and no digit at all reads as 0).
long long ReadDecimal(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long long v = 0;
    // Digits past the limit are consumed but no longer added, so v cannot overflow: "99999999999"
    // stops growing at 9999999999 and is then clamped to INT_MAX.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v < INT_MAX)
            v = v * 10 + (s[i] - '0');
    if (v > INT_MAX)
        v = INT_MAX;
    return negative ? -v : v;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement is not scanned again; from
    // must not be empty, or the loop would not end.
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

} // namespace

// ---------------------------------------------------------------------------------------

bool CLocText::LoadFile(const std::string& path)
{
    CLocRaw raw;
    if (!raw.LoadBytes(path))
        return false;
    return Load(raw);
}

bool CLocText::LoadData(const std::uint8_t* data, std::size_t size)
{
    CLocRaw raw;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size + 2); // room for the two zero bytes the reader appends
    bytes.resize(size);
    if (size != 0)
        std::memcpy(bytes.data(), data, size);
    if (!raw.TakeBytes(std::move(bytes)))
        return false;
    return Load(raw);
}

bool CLocText::Load(CLocRaw& raw)
{
    CLocText loaded;
    // Work goes into a scratch object, so a failed load leaves this one as it was. Lines of an
    // earlier load stay in front, and for duplicate entries the earlier one wins.
    loaded.m_lines = m_lines;
    while (!raw.AtEnd()) {
        std::string line = raw.ReadLine();
        // Comment lines are dropped, not kept as empty ones, so a comment inside a group does not
        // end it.
        if (!line.empty() && (line[0] == '\'' || line[0] == ';'))
            continue;
        if (line.find('\\') != std::string::npos) {
            // Done before indexing, so a caller's text with a real newline matches a key written
            // with a backslash and n in the file.
            ReplaceAll(line, "\\n", "\n");
            ReplaceAll(line, "\\t", "\t");
            ReplaceAll(line, "\\\"", "\"");
        }
        loaded.m_lines.push_back(std::move(line));
    }
    loaded.BuildLanguageTable();
    // Only "1033=English" itself would translate nothing: such a file is passed over so
    // that a later candidate can be tried.
    if (loaded.m_languageNames.size() < 2)
        return false;
    loaded.BuildIndex();
    *this = std::move(loaded);
    return true;
}

void CLocText::BuildLanguageTable()
{
    m_languageIds.clear();
    m_languageNames.clear();
    std::size_t pos = 0;
    if (FindLine(kTableStart, pos, false, true).empty())
        return;
    // FindLine leaves pos one past its match, so pos - 1 is "1033=English" itself and English
    // becomes the first entry. Lines without a usable number are skipped; only an empty line or
    // the end of the data closes the table.
    for (std::size_t i = pos - 1; i < m_lines.size() && !m_lines[i].empty(); ++i) {
        const std::string& line = m_lines[i];
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const long long id = ReadDecimal(line.substr(0, eq));
        if (id == 0)
            continue;
        m_languageIds.push_back(static_cast<unsigned>(id));
        m_languageNames.push_back(line.substr(eq + 1));
    }
}

void CLocText::BuildIndex()
{
    m_englishIndex.clear();
    const std::string prefix = kEnglishPrefix;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].compare(0, prefix.size(), prefix) == 0)
            m_englishIndex.try_emplace(m_lines[i], i); // the first such line wins
}

std::string CLocText::FindLine(const std::string& key, std::size_t& pos, bool stopAtEmpty, bool exact) const
{
    const std::string name = exact ? std::string() : key.substr(0, key.empty() ? 0 : key.size() - 1);
    while (pos < m_lines.size()) {
        // pos moves on before the tests, so after a match it already points at the following line.
        const std::string& line = m_lines[pos++];
        if (line.empty() && stopAtEmpty)
            return {};
        if (exact) {
            if (line == key)
                return line;
        } else {
            // The whole part before "=" must equal the name: "French" does not match a line
            // starting "French (Canada)=".
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos && line.compare(0, eq, name) == 0)
                return line;
        }
    }
    return {};
}

std::string CLocText::ValueOf(const std::string& name, std::size_t pos) const
{
    const std::string line = FindLine(name + "=", pos, true, false);
    // Covers both no line found and a line with nothing after its "=", so an empty translation
    // counts as none.
    if (line.size() <= name.size() + 1)
        return {};
    return line.substr(name.size() + 1);
}

std::string CLocText::LanguageName(std::uint16_t languageId) const
{
    const unsigned id = languageId;
    for (std::size_t i = 0; i < m_languageIds.size(); ++i)
        if (m_languageIds[i] == id)
            return m_languageNames[i];
    // The low ten bits are the primary language, and 0x400 selects its default variant: 0x0C0C
    // gives 0x040C, listed in the file as 1036. If that is absent too, the first listed variant of
    // the same language is taken.
    const unsigned primaryDefault = (id & 0x3FFu) | 0x400u;
    for (std::size_t i = 0; i < m_languageIds.size(); ++i)
        if (m_languageIds[i] == primaryDefault)
            return m_languageNames[i];
    for (std::size_t i = 0; i < m_languageIds.size(); ++i)
        if ((m_languageIds[i] & 0x3FFu) == (id & 0x3FFu))
            return m_languageNames[i];
    return {};
}

std::string CLocText::Lookup(const std::string& key, std::uint16_t languageId) const
{
    const std::string name = LanguageName(languageId);
    const auto found = m_englishIndex.find(kEnglishPrefix + key);
    if (found == m_englishIndex.end())
        return key;
    // Starts just behind the "English=" line, and the empty line closing the group keeps the
    // search out of the next entry.
    const std::string value = ValueOf(name, found->second + 1);
    return value.empty() ? key : value;
}

// ---------------------------------------------------------------------------------------

namespace {

// loaded owns the table and table is the pointer that readers use. Where both locks are needed,
// loadLock is taken before settingsLock; keep that order to avoid a deadlock.
struct LocState {
    std::mutex loadLock; // held while searching for and loading the file
    std::atomic<const CLocText*> table{nullptr};
    std::unique_ptr<CLocText> loaded;
    std::atomic<unsigned short> language{0x0409};
    std::mutex settingsLock;
    std::string appName = "7010_7410_M840_845_850 Tool";
    std::string dataFolder; // empty: derived from the program's place
};

LocState& State()
{
    static LocState state;
    return state;
}

std::string DefaultDataFolder()
{
    return platform::CurrentInstallLayout().dataFolder.string();
}

} // namespace

void SetTextLanguage(unsigned short languageId)
{
    State().language.store(languageId);
}

unsigned short GetTextLanguage()
{
    return State().language.load();
}

// Has no effect on a table already loaded; the name is read only when a file is searched for.
void SetLocalisationAppName(const std::string& name)
{
    std::lock_guard lock(State().settingsLock);
    State().appName = name;
}

void SetLocalisationDataFolder(const std::string& folder)
{
    std::lock_guard lock(State().settingsLock);
    State().dataFolder = folder;
}

std::string LocalisationDataFolder()
{
    {
        std::lock_guard lock(State().settingsLock);
        if (!State().dataFolder.empty())
            return State().dataFolder;
    }
    return DefaultDataFolder();
}

bool LoadLocalisationFile()
{
    LocState& s = State();
    std::lock_guard lock(s.loadLock);
    if (s.table.load(std::memory_order_acquire) != nullptr)
        return true; // another thread loaded it meanwhile
    // Copied in a scope of its own because LocalisationDataFolder below takes settingsLock itself,
    // and a std::mutex cannot be locked twice by one thread.
    std::string appName;
    {
        std::lock_guard settings(s.settingsLock);
        appName = s.appName;
    }
    const std::string candidates[] = {
        "./" + appName + ".LOC",
        std::string("./") + kFileName,
        LocalisationDataFolder() + "/Daruzuz/" + kFileName,
    };
    for (const std::string& path : candidates) {
        auto table = std::make_unique<CLocText>();
        if (table->LoadFile(path)) {
            s.loaded = std::move(table);
            // Published only once fully built; the release store pairs with the acquire load in
            // LocalText, so a reader that sees the pointer also sees the contents.
            s.table.store(s.loaded.get(), std::memory_order_release);
            return true;
        }
    }
    return false;
}

void ResetLocalisation()
{
    LocState& s = State();
    std::lock_guard lock(s.loadLock);
    // A lookup keeps the raw pointer while it works, so one still running here would be left with
    // a deleted table.
    s.table.store(nullptr, std::memory_order_release);
    s.loaded.reset();
}

std::string LocalText(const std::string& english)
{
    if (english.empty())
        return {};
    LocState& s = State();
    const CLocText* table = s.table.load(std::memory_order_acquire);
    if (table == nullptr) {
        if (!LoadLocalisationFile())
            return english;
        table = s.table.load(std::memory_order_acquire);
    }
    return table->Lookup(english, s.language.load());
}

LocalFont LocalDialogFont()
{
    // Without a translation the key itself is split, giving face "MS Sans Serif" and size 8.
    const std::string text = LocalText(kFontKey);
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return {text, kDefaultPointSize};
    const long long size = ReadDecimal(text.substr(slash + 1));
    // A size that does not read as a positive number would give an unusable font.
    return {text.substr(0, slash), size > 0 ? static_cast<int>(size) : kDefaultPointSize};
}
