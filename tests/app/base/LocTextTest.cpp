/*
 * Checks how localisation files are decoded, looked up and found on disk, and how locale names
 * become language identifiers. Helpers turn UTF-16 literals into UTF-16LE files in a temporary
 * folder, because the loaders under test take a path and not a buffer. The tests climb in layers:
 * raw lines from CLocRaw, then the language table and groups of CLocText, then LocalText and
 * LocalDialogFont with their process-wide table. Tests of that last layer, and the one for the
 * environment, change state of the whole process and put back what later tests depend on.
 */
#include "app/base/LocRaw.h"
#include "app/base/LocText.h"
#include "app/base/LocaleLanguage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// UTF-16LE bytes of a text given as UTF-16 code units.
Bytes Le(const std::u16string& text, bool bom = false)
{
    // Sized once and filled by index: growing the vector byte by byte here trips a false
    // -Wstringop-overflow of GCC 12's optimiser.
    Bytes b(2 * text.size() + (bom ? 2 : 0));
    std::size_t i = 0;
    if (bom) {
        b[i++] = 0xFF;
        b[i++] = 0xFE;
    }
    for (char16_t c : text) {
        b[i++] = static_cast<std::uint8_t>(c & 0xFF);
        b[i++] = static_cast<std::uint8_t>(c >> 8);
    }
    return b;
}

// Creates the parent folder first, so tests can name nested paths that don't exist yet. An
// existing file is replaced, and the stream closes on return, so a loader called next sees the
// complete bytes.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Owns one folder and deletes it with its contents when it goes out of scope. Don't copy an
// object: both copies would remove the same folder.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the final name over the six X characters, so it needs a writable buffer
        // that ends in them; a string literal would not do.
        std::string templ = (fs::temp_directory_path() / "loctext-XXXXXX").string();
        m_path = mkdtemp(templ.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Collects lines until ReadLine throws, since the loop has no other way out. The exception is a
// plain int and must be kEndOfData; another code fails the test but still returns the lines read
// so far.
std::vector<std::string> ReadAllLines(const Bytes& file)
{
    TempDir dir;
    WriteFile(dir.path() / "f.LOC", file);
    CLocRaw raw;
    EXPECT_TRUE(raw.LoadBytes((dir.path() / "f.LOC").string()));
    std::vector<std::string> lines;
    try {
        for (;;)
            lines.push_back(raw.ReadLine());
    } catch (int code) {
        EXPECT_EQ(code, CLocRaw::kEndOfData);
    }
    return lines;
}

TEST(LocRaw, LineEndsAndEncoding)
{
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> lines;
    };
    // Line ends separate lines, so "ab\r\ncd\r\n" gives three lines, the last one empty, while
    // "ab\ncd" gives two. The NUL case passes its length 5, as the literal would otherwise stop at
    // "ab". Unpaired surrogates become U+FFFD, the bytes EF BF BD; one such literal is split
    // before "a" because a hex escape would take the letter as another digit. In the odd-length
    // case the bytes 61 00 62 are completed by a zero to 61 00 62 00, "ab".
    const Case cases[] = {
        {"CR LF with byte-order mark; the final CR LF leaves an empty line", Le(u"ab\r\ncd\r\n", true),
         {"ab", "cd", ""}},
        {"no byte-order mark, lone LF, last line unterminated", Le(u"ab\ncd"), {"ab", "cd"}},
        {"NUL ends a line", Le(std::u16string(u"ab\0cd", 5)), {"ab", "cd"}},
        {"empty lines stay", Le(u"a\r\n\r\nb"), {"a", "", "b"}},
        {"a lone CR does not end the line but cuts its text", Le(u"ab\rcd\r\nef"), {"ab", "ef"}},
        {"BMP characters", Le(u"\u00e9\u65e5"), {"\xC3\xA9\xE6\x97\xA5"}},
        {"surrogate pair", Le(u"\U0001F600"), {"\xF0\x9F\x98\x80"}},
        {"unpaired high surrogate", Le(std::u16string{0xD800, u'a'}), {"\xEF\xBF\xBD" "a"}},
        {"unpaired low surrogate", Le(std::u16string{u'a', 0xDC00}), {"a\xEF\xBF\xBD"}},
        {"high surrogate at the end of a line", Le(std::u16string{0xD83D, u'\n', u'x'}), {"\xEF\xBF\xBD", "x"}},
        {"an odd last byte pairs with the zero padding", Bytes{'a', 0, 'b'}, {"ab"}},
        {"only a byte-order mark", Bytes{0xFF, 0xFE}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadAllLines(c.file), c.lines);
    }
}

// A zero-byte file is refused just like a missing one, whereas a file holding nothing but the
// byte-order mark loads and has one empty line.
TEST(LocRaw, MissingAndEmptyFilesAreNotLoaded)
{
    TempDir dir;
    WriteFile(dir.path() / "empty.LOC", {});
    CLocRaw raw;
    EXPECT_FALSE(raw.LoadBytes((dir.path() / "empty.LOC").string()));
    EXPECT_FALSE(raw.LoadBytes((dir.path() / "missing.LOC").string()));
}

// A localisation file used by several tests; lines joined with CR LF.
std::u16string Join(std::initializer_list<std::u16string> lines)
{
    std::u16string s;
    // The last line gets its CR LF too, and an empty string in the list becomes the blank line
    // that ends a table or a group.
    for (const auto& l : lines)
        s += l + u"\r\n";
    return s;
}

// The first blank line ends the language table; the groups after it are an English line followed
// by its translations. The order of entries matters: GermanCH (2055, 0x0807) stands before German
// (1031, 0x0407), so a fallback that simply took the first German entry would be noticed. The
// blank after "Trailing" and the second "Duplicate" group are deliberate as well.
const std::u16string kFixture = Join({
    u"; a comment before the table",
    u"1033=English",
    u"1041=Japanese",
    u"no equals sign: skipped",
    u"abc=NotALanguage",
    u"1036=French",
    u"2058=SpanishMX",
    u"2055=GermanCH",
    u"1031=German",
    u"",
    u"English=Cover Open.",
    u"Japanese=\u30ab\u30d0\u30fc\u304c\u958b\u3044\u3066\u3044\u307e\u3059\u3002",
    u"French=Capot ouvert.",
    u"SpanishMX=Cubierta abierta.",
    u"GermanCH=Deckel offen (CH).",
    u"",
    u"English=Separated by an empty line",
    u"",
    u"Japanese=not in the group",
    u"",
    u"English=Comment inside",
    u"' a comment in the group",
    u"Japanese=comment skipped",
    u"",
    u"English=Line\\none\\ttab \\\"quoted\\\" C:\\path",
    u"Japanese=J\\nL",
    u"",
    u"English=Empty translation",
    u"Japanese=",
    u"French=Traduction",
    u"",
    u"English=Duplicate",
    u"Japanese=first",
    u"",
    u"English=Duplicate",
    u"Japanese=second",
    u"",
    u"English=Trailing ",
    u"Japanese=with blank",
    u"",
    u"English=Equals",
    u"Japanese Old=wrong name",
    u"Japanese=a=b",
    u"",
    u"English=MS Sans Serif/8",
    u"Japanese=MS UI Gothic/9",
    u"French=Arial",
});

// Loads the shared fixture anew for each test. The ASSERT in SetUp keeps a test body from running
// on a table that failed to load.
class LocTextFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(m_dir.path() / "t.LOC", Le(kFixture, true));
        ASSERT_TRUE(m_table.LoadFile((m_dir.path() / "t.LOC").string()));
    }
    TempDir m_dir;
    CLocText m_table;
};

TEST_F(LocTextFile, LanguageTableSkipsLinesWithoutIdentifier)
{
    // Identifiers keep the order of the file. The lines without an equals sign or with "abc"
    // before it leave no gap and no zero entry.
    EXPECT_EQ(m_table.LanguageIds(), (std::vector<unsigned>{1033, 1041, 1036, 2058, 2055, 1031}));
    EXPECT_EQ(m_table.LanguageNames().front(), "English");
    // The low ten bits of an identifier are the primary language. 0x0C0C has no entry of its own,
    // so 0x040C (1036) is used; for 0x0C0A there is no 0x040A either, and 2058 (0x080A) serves.
    // With no relative at all, as for 0x0419, the name is empty.
    EXPECT_EQ(m_table.LanguageName(0x0C0C), "French");   // primary language, default sublanguage
    EXPECT_EQ(m_table.LanguageName(0x0C0A), "SpanishMX"); // first of the same primary language
    EXPECT_EQ(m_table.LanguageName(0x0C07), "German");   // 0x0407 before the first 0x..07 entry
    EXPECT_EQ(m_table.LanguageName(0x0419), "");
}

TEST_F(LocTextFile, Lookups)
{
    struct Case {
        const char* key;
        std::uint16_t lang;
        const char* expected;
    };
    // Whatever fails, the result is the key itself. The language is settled before the group is
    // read: 0x0C07 resolves to German and does not go on to the GermanCH line. In the file, \n, \t
    // and \" are escapes, but the backslash in C:\path stays. Keys match exactly, including a
    // trailing blank, the first of two equal groups wins, and a value runs from the first equals
    // sign, so "a=b" survives.
    const Case cases[] = {
        {"Cover Open.", 1041, "\xE3\x82\xAB\xE3\x83\x90\xE3\x83\xBC\xE3\x81\x8C\xE9\x96\x8B\xE3\x81\x84\xE3\x81\xA6"
                              "\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82"},
        {"Cover Open.", 1033, "Cover Open."},
        {"Cover Open.", 0x0C0C, "Capot ouvert."},
        {"Cover Open.", 0x0C0A, "Cubierta abierta."},
        {"Cover Open.", 0x0807, "Deckel offen (CH)."},
        {"Cover Open.", 0x0C07, "Cover Open."}, // German has no line in this group
        {"Cover Open.", 0x0419, "Cover Open."}, // not in the table
        {"Separated by an empty line", 1041, "Separated by an empty line"},
        {"Comment inside", 1041, "comment skipped"},
        {"Line\none\ttab \"quoted\" C:\\path", 1041, "J\nL"},
        {"Empty translation", 1041, "Empty translation"},
        {"Empty translation", 1036, "Traduction"},
        {"Duplicate", 1041, "first"},
        {"Trailing", 1041, "Trailing"},
        {"Trailing ", 1041, "with blank"},
        {"Equals", 1041, "a=b"},
        {"Not in the file", 1041, "Not in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(m_table.Lookup(c.key, c.lang), c.expected);
    }
}

// The lookup as a plain scan of the line list from its start.
std::string LinearLookup(const CLocText& t, const std::string& key, std::uint16_t lang)
{
    // The language name is resolved first because translations are stored under names, not
    // identifiers.
    const std::string name = t.LanguageName(lang);
    std::size_t pos = 0;
    if (t.FindLine("English=" + key, pos, false, true).empty())
        return key;
    // pos carries the place of the English line over to this search, so FindLine has to run first.
    // An empty translation counts as none.
    const std::string value = t.ValueOf(name, pos);
    return value.empty() ? key : value;
}

TEST_F(LocTextFile, IndexedLookupEqualsTheLinearScan)
{
    for (const std::string& line : m_table.Lines()) {
        // The text after the first equals sign is the key, or the whole line if there is none.
        // That also tries translations, language names and blank lines as keys, for which the
        // index must miss exactly where the scan does.
        const std::size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : line.substr(eq + 1);
        for (std::uint16_t lang : {1033, 1041, 0x0C0C, 0x0C0A, 0x0807, 0x0419})
            EXPECT_EQ(m_table.Lookup(key, lang), LinearLookup(m_table, key, lang)) << key << " " << lang;
    }
}

TEST(LocText, FileWithoutUsableLanguageTableIsRejected)
{
    TempDir dir;
    const std::pair<const char*, std::u16string> files[] = {
        {"no table", Join({u"English=Cover Open.", u"Japanese=x"})},
        {"table with English only", Join({u"1033=English", u"", u"English=Cover Open.", u"English=x"})},
    };
    // Both files contain a group that could answer "Cover Open.", so the refusal comes from the
    // table alone. A new CLocText per file makes sure IsLoaded tells of this load and not an
    // earlier one.
    for (const auto& [what, text] : files) {
        SCOPED_TRACE(what);
        WriteFile(dir.path() / "f.LOC", Le(text));
        CLocText t;
        EXPECT_FALSE(t.LoadFile((dir.path() / "f.LOC").string()));
        EXPECT_FALSE(t.IsLoaded());
    }
}

// LocalText, the candidate files and the font, with the process-wide table.
class LocalTextSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        fs::create_directories(m_dir.path() / "cwd");
        fs::current_path(m_dir.path() / "cwd");
        SetLocalisationAppName("Test Tool");
        SetLocalisationDataFolder((m_dir.path() / "data").string());
        SetTextLanguage(1041);
        // Drops a table loaded by an earlier test; otherwise the next LocalText call would answer
        // from it without searching.
        ResetLocalisation();
    }
    void TearDown() override
    {
        ResetLocalisation();
        SetLocalisationDataFolder("");
        SetTextLanguage(0x0409);
        // Has to happen before m_dir is destroyed, or the process would be left in a deleted
        // working folder. TearDown runs ahead of the members' destructors, which gives that order.
        fs::current_path(m_oldCwd);
    }
    fs::path Cwd(const char* name) const { return m_dir.path() / "cwd" / name; }
    fs::path Data() const { return m_dir.path() / "data" / "Daruzuz" / "VarurezEziz.LOC"; }

    // Builds a complete file with one translated text. The blank line after it closes the group,
    // so the font line starts a group of its own; a null font leaves that group out.
    static Bytes Translating(const char16_t* japanese, const char16_t* font = nullptr)
    {
        std::u16string text = Join({u"1033=English", u"1041=Japanese", u"", u"English=Cover Open."}) ;
        text += std::u16string(u"Japanese=") + japanese + u"\r\n\r\n";
        if (font)
            text += std::u16string(u"English=MS Sans Serif/8\r\nJapanese=") + font + u"\r\n";
        return Le(text, true);
    }

    TempDir m_dir;
    fs::path m_oldCwd;
};

TEST_F(LocalTextSearch, NoFileAnywhereGivesEnglishAndTheDefaultFont)
{
    EXPECT_EQ(LocalText("Cover Open."), "Cover Open.");
    EXPECT_EQ(LocalText(""), "");
    // The dialog font is looked up like a text, under the key "MS Sans Serif/8". Untranslated, the
    // key itself is split at the slash into face and size.
    const LocalFont f = LocalDialogFont();
    EXPECT_EQ(f.face, "MS Sans Serif");
    EXPECT_EQ(f.pointSize, 8);
    // a file that appears later is still found: the search repeats while nothing is loaded
    WriteFile(Data(), Translating(u"data"));
    // No ResetLocalisation stands before this call, which is the point: the failed search above
    // must not be remembered.
    EXPECT_EQ(LocalText("Cover Open."), "data");
}

// The order is the application's own file in the working folder, the common file there, then the
// data folder. A zero-byte file and a file without a language table are both passed over, and the
// search goes on to the next candidate.
TEST_F(LocalTextSearch, CandidatesInOrderAndZeroByteFilesPassedOver)
{
    WriteFile(Data(), Translating(u"data"));
    WriteFile(Cwd("VarurezEziz.LOC"), Translating(u"cwd"));
    WriteFile(Cwd("Test Tool.LOC"), {});
    EXPECT_EQ(LocalText("Cover Open."), "cwd");

    // A table once loaded is kept, so a new file is noticed only after a reset.
    ResetLocalisation();
    WriteFile(Cwd("Test Tool.LOC"), Translating(u"app"));
    EXPECT_EQ(LocalText("Cover Open."), "app");

    ResetLocalisation();
    fs::remove(Cwd("Test Tool.LOC"));
    WriteFile(Cwd("VarurezEziz.LOC"), Le(Join({u"English=Cover Open.", u"Japanese=no table"})));
    EXPECT_EQ(LocalText("Cover Open."), "data");
}

TEST_F(LocalTextSearch, DialogFont)
{
    struct Case {
        const char16_t* translation;
        const char* face;
        int size;
    };
    // The size is the number at the start of what follows the slash, so "9pt" gives 9. Without a
    // slash or a leading number it stays 8.
    const Case cases[] = {
        {u"Arial/10", "Arial", 10},
        {u"Arial", "Arial", 8},
        {u"MS UI Gothic/9pt", "MS UI Gothic", 9},
        {u"Arial/x", "Arial", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        ResetLocalisation();
        WriteFile(Data(), Translating(u"x", c.translation));
        const LocalFont f = LocalDialogFont();
        EXPECT_EQ(f.face, c.face);
        EXPECT_EQ(f.pointSize, c.size);
    }
}

// Nothing is loaded when the threads start, so their first calls compete to load the table. Each
// thread writes its own element of a vector that is already at full size, so the results need no
// lock.
TEST_F(LocalTextSearch, FirstLoadFromSeveralThreads)
{
    WriteFile(Data(), Translating(u"data"));
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = LocalText("Cover Open."); });
    for (auto& t : threads)
        t.join();
    for (const std::string& r : results)
        EXPECT_EQ(r, "data");
}

TEST(LocaleLanguage, LocaleNamesToLanguageIdentifiers)
{
    // The codeset after the dot and the modifier after "@" play no part. An unknown country falls
    // back to the language's usual identifier, as de_XX to 0x0407, and an unknown language to
    // 0x0409.
    const std::pair<const char*, unsigned short> cases[] = {
        {"", 0x0409}, {"C", 0x0409}, {"POSIX", 0x0409}, {"C.UTF-8", 0x0409},
        {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809}, {"ja_JP.UTF-8", 0x0411}, {"fr_FR@euro", 0x040C},
        {"fr_CA.UTF-8", 0x0C0C}, {"fr_BE", 0x080C}, {"fr_CH", 0x100C}, {"de_DE.UTF-8", 0x0407},
        {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"it_IT", 0x0410}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
        {"nl_NL", 0x0413}, {"ru_RU.KOI8-R", 0x0419}, {"ko_KR.EUC-KR", 0x0412}, {"zh_CN.GB18030", 0x0804},
        {"zh_TW.Big5", 0x0404}, {"de_XX", 0x0407}, {"ja", 0x0411}, {"xx_YY", 0x0409},
    };
    for (const auto& [locale, id] : cases)
        EXPECT_EQ(LanguageIdFromLocale(locale), id) << locale;
}

TEST(LocaleLanguage, EnvironmentPrecedence)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        unsigned short id;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. An empty value counts as unset, but
    // "C" is a value: it ends the search with 0x0409 although LC_MESSAGES names French.
    const Case cases[] = {
        {"ja_JP.UTF-8", "fr_FR", "de_DE", 0x0411},
        {"", "fr_FR", "de_DE", 0x040C},
        {nullptr, nullptr, "de_DE", 0x0407},
        {nullptr, nullptr, nullptr, 0x0409},
        {"C", "fr_FR", nullptr, 0x0409},
    };
    // Values are copied because setenv may invalidate the pointer from getenv. The optional keeps
    // an unset variable apart from an empty one, so the restore below can tell them apart.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(UserDefaultLanguage(), c.id) << (c.lcAll ? c.lcAll : "-") << (c.lang ? c.lang : "-");
    }
    for (const auto& [name, value] : saved)
        set(name, value ? value->c_str() : nullptr);
}

} // namespace
