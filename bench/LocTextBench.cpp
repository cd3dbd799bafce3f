// Localised texts: lookups against a generated 5,000-entry localisation file, and the
// texts of a 40-control dialog (goal: under 1 ms per dialog).
#include "app/base/LocText.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 5000;
const char* const kLanguages[] = {"Japanese", "French", "German", "Spanish", "Italian"};

// The English text serves as the lookup key. Each translation in the file is the language name
// plus this text, so a translated result never equals its key.
std::string Key(int i)
{
    return "Service text number " + std::to_string(i) + " of the tool";
}

// Writes the file once per process and points the lookups at it.
class LocFixture {
public:
    LocFixture()
    {
        std::string templ = (fs::temp_directory_path() / "locbench-XXXXXX").string();
        m_dir = mkdtemp(templ.data());
        std::u16string text = u"1033=English\r\n1041=Japanese\r\n1036=French\r\n1031=German\r\n"
                              u"3082=Spanish\r\n1040=Italian\r\n\r\n";
        for (int i = 0; i < kEntries; ++i) {
            text += Widen("English=" + Key(i) + "\r\n");
            for (const char* lang : kLanguages)
                text += Widen(std::string(lang) + "=" + lang + " " + Key(i) + "\r\n");
            text += u"\r\n";
        }
        fs::create_directories(m_dir / "Daruzuz");
        m_path = m_dir / "Daruzuz" / "VarurezEziz.LOC";
        // Binary mode keeps the CR LF pairs and the UTF-16 bytes exactly as written.
        std::ofstream out(m_path, std::ios::binary);
        // FF FE is the little-endian UTF-16 byte order mark, so each unit below goes out low byte
        // first: 'E' (0x0045) becomes 45 00.
        out.put(static_cast<char>(0xFF));
        out.put(static_cast<char>(0xFE));
        for (char16_t c : text) {
            out.put(static_cast<char>(c & 0xFF));
            out.put(static_cast<char>(c >> 8));
        }
        // Closing flushes the text to disk before any lookup can open the file.
        out.close();
        SetLocalisationAppName("bench-no-such-application");
        SetLocalisationDataFolder(m_dir.string());
        SetTextLanguage(1041);
        ResetLocalisation();
    }
    ~LocFixture() { fs::remove_all(m_dir); }

    std::string Path() const { return m_path.string(); }

private:
    // Turns each char into one UTF-16 unit, which is right only for ASCII; all the generated text
    // is ASCII.
    static std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    fs::path m_dir;
    fs::path m_path;
};

// Built on the first call, so the benchmarks work in any order or filtered, and the folder is
// removed at process exit.
LocFixture& Fixture()
{
    static LocFixture fixture;
    return fixture;
}

void BM_LocalText(benchmark::State& state)
{
    Fixture();
    std::vector<std::string> keys;
    for (int i = 0; i < kEntries; i += 7)
        keys.push_back(Key(i));
    // An untranslated text comes back as its own key, so equality here means no translation was
    // found. After SkipWithError the timed loop runs no iterations.
    if (LocalText(keys.back()) == keys.back())
        state.SkipWithError("the localisation file was not loaded");
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalText(keys[k]));
        k = (k + 1) % keys.size();
    }
}
BENCHMARK(BM_LocalText);

// Forty control texts of one dialog, spread over the file, the last language of each group.
void BM_LocaliseDialog40Texts(benchmark::State& state)
{
    Fixture();
    SetTextLanguage(1040);
    std::vector<std::string> texts;
    // 997 and 5000 share no factor, so the forty keys are distinct; i = 5 gives 4985 and i = 6
    // wraps to 982.
    for (int i = 0; i < 40; ++i)
        texts.push_back(Key((i * 997) % kEntries));
    for (auto _ : state) {
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(LocalText(t));
    }
    // The fixture sets Japanese only once per process, so the shared language must be put back for
    // later benchmarks.
    SetTextLanguage(1041);
}
BENCHMARK(BM_LocaliseDialog40Texts)->Unit(benchmark::kMicrosecond);

// The unindexed scan from the first line, for comparison with the index.
void BM_LinearScanLookup(benchmark::State& state)
{
    CLocText table;
    if (!table.LoadFile(Fixture().Path()))
        state.SkipWithError("load failed");
    const std::string name = table.LanguageName(1041);
    std::size_t k = 0;
    for (auto _ : state) {
        // The key is built inside the timed loop, so its cost is part of the result, unlike in
        // BM_LocalText.
        const std::string key = Key(static_cast<int>(k));
        std::size_t pos = 0;
        std::string line = table.FindLine("English=" + key, pos, false, true);
        benchmark::DoNotOptimize(line.empty() ? key : table.ValueOf(name, pos));
        k = (k + 7) % kEntries;
    }
}
BENCHMARK(BM_LinearScanLookup)->Unit(benchmark::kMicrosecond);

void BM_LoadFile(benchmark::State& state)
{
    const std::string path = Fixture().Path();
    for (auto _ : state) {
        // A fresh table per iteration means its construction and destruction are timed too.
        CLocText table;
        benchmark::DoNotOptimize(table.LoadFile(path));
    }
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

} // namespace
