/*
 * Runs the profile store against real files in a new temporary folder for each test: escaping,
 * edits that keep the other text, permissions, concurrent writers, failed steps, damaged files and
 * the choice of folder. The fixture installs a log sink and a fixed clock for the whole process,
 * so tests can count reports and predict dated file names. Results are often read back through a
 * second store or from the raw file, which shows that they reached the disk.
 */
#include "platform/Clock.h"
#include "platform/PlatformLog.h"
#include "platform/Profile.h"
#include "platform/ProfileDocument.h"
#include "platform/FileOps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::CMachineProfile;
using platform::CProfileStore;

namespace {

// Shared by the tests through CaptureLog: emptied in SetUp, and again by tests that count the
// reports of one step.
std::vector<std::string> g_logLines;
void CaptureLog(const char* line)
{
    g_logLines.emplace_back(line);
}

// A file that cannot be opened reads as empty text, the same as an empty file. Binary mode keeps
// carriage returns visible to the comparisons.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// in the file when this returns.
void WriteFile(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// Directory order is unspecified, hence the sort. Whole listings are compared, so a forgotten
// temporary file shows up.
std::vector<std::string> FolderListing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "profile-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_file = m_dir / "Tool.ini";
        g_logLines.clear();
        platform::SetLogSink(&CaptureLog);
        // The fixed time is what lets the damaged file test expect the suffix 20260504-030201.
        m_clock.SetLocalTime({2026, 5, 4, 3, 2, 1, 0, 1});
        platform::SetClock(&m_clock);
    }
    void TearDown() override
    {
        // The clock is a member of the fixture, so it must be detached before the fixture is
        // destroyed.
        platform::SetClock(nullptr);
        platform::SetLogSink(nullptr);
        fs::remove_all(m_dir);
    }

    platform::VirtualClock m_clock;
    fs::path m_dir, m_file;
};

TEST_F(ProfileTest, HostileTextRoundTripsAsValueAndAsName)
{
    // The texts hit what the format itself uses: line ends, brackets, equals signs, comment marks,
    // outer spaces and backslashes. "\\x41 is not A" must come back with its backslash, not
    // decoded to a letter. The text with a NUL gives its length of 10, because otherwise the
    // string would end after "nul".
    const std::string texts[] = {
        "a=b", "[Section]", "]", "[", "line\nfeed", "crlf\r\n", "  leading", "trailing  ", " ", "",
        "tab\tinside", "back\\slash", "\\x41 is not A", "ends with \\", "ünïcödé ✓ 日本", ";not a comment",
        "#neither", std::string("nul\0inside", 10), "\x01\x1f\x7f", "=", "x\\\n\\",
    };
    CProfileStore store(m_file);
    for (const auto& t : texts) {
        SCOPED_TRACE(::testing::PrintToString(t));
        ASSERT_TRUE(store.WriteString("Values", "v", t));
        // The same text serves as section and as entry name, the empty text included.
        ASSERT_TRUE(store.WriteString(t, t, "named"));
        const CProfileStore fresh(m_file);
        EXPECT_EQ(fresh.GetString("Values", "v", "default"), t);
        EXPECT_EQ(fresh.GetString(t, t, "default"), "named");
    }
    // Each entry stayed on one line and the file still parses.
    EXPECT_TRUE(platform::CProfileDocument::Parse(ReadFile(m_file)).has_value());
    // Setting a damaged file aside is logged, so an empty log also shows that no round took the
    // file for damaged.
    EXPECT_TRUE(g_logLines.empty());
}

TEST_F(ProfileTest, WritesKeepEverythingElseInPlace)
{
    // The last line alone ends in a carriage return and line feed, to see what a rewrite does to
    // it.
    WriteFile(m_file, "; kept comment\n"
                      "Top=1\n"
                      "\n"
                      "[General]\n"
                      "WRITELOG=0\n"
                      "Unknown = keep me  \n"
                      "\n"
                      "[Other]\n"
                      "X = 5\r\n");
    CProfileStore store(m_file);
    EXPECT_TRUE(store.WriteInt("general", "writelog", 1)); // names ignore case
    EXPECT_TRUE(store.WriteString("General", "New", "v"));
    EXPECT_TRUE(store.WriteString("", "LastFile", "a b"));
    EXPECT_TRUE(store.WriteString("Fresh", "k", "w"));
    // A changed line takes the caller's spelling, so WRITELOG=0 becomes writelog=1. A new entry
    // goes after the last one of its section, before the blank line; an entry without a section
    // goes below Top, ahead of the first heading; a new section goes to the end. Untouched lines
    // keep their spaces, but the carriage return after "X = 5" is gone.
    EXPECT_EQ(ReadFile(m_file), "; kept comment\n"
                                "Top=1\n"
                                "LastFile=a b\n"
                                "\n"
                                "[General]\n"
                                "writelog=1\n"
                                "Unknown = keep me  \n"
                                "New=v\n"
                                "\n"
                                "[Other]\n"
                                "X = 5\n"
                                "\n"
                                "[Fresh]\n"
                                "k=w\n");
    // Spaces around a hand-written value stay in the file but are not part of the value read.
    EXPECT_EQ(store.GetString("General", "Unknown", ""), "keep me");
    EXPECT_EQ(store.GetInt("Other", "X", 0), 5);
}

TEST_F(ProfileTest, NewFileAndFolderArePrivate)
{
    // Neither level exists yet, so the first write has to create both.
    const fs::path folder = m_dir / "a" / "b";
    CProfileStore store(folder, "Tool");
    EXPECT_EQ(store.File(), folder / "Tool.ini");
    // Asking about an entry before there is a file is no error.
    EXPECT_FALSE(store.HasEntry("General", "WRITELOG"));
    ASSERT_TRUE(store.WriteInt("General", "WRITELOG", 3));
    EXPECT_TRUE(store.HasEntry("General", "WRITELOG"));
    struct stat st{};
    ASSERT_EQ(::stat(store.File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The parent is checked too: a folder made on the way could otherwise get wider permissions
    // than the last one.
    for (const fs::path& d : {folder, folder.parent_path()}) {
        ASSERT_EQ(::stat(d.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // The escaping is explained at the top of a new file.
    EXPECT_NE(ReadFile(store.File()).find("\\xHH"), std::string::npos);
    // The lock file stays after the write; a temporary file would make the listing differ.
    EXPECT_EQ(FolderListing(folder), (std::vector<std::string>{"Tool.ini", "Tool.ini.lock"}));
}

TEST_F(ProfileTest, IntegersReadAsRegistryValues)
{
    struct Case {
        const char* stored;
        int expected;
    };
    // Accepted numbers run from -2147483648 to 4294967295, and those above INT_MAX wrap to 32
    // bits: 4294967295 reads as -1 and 2147483648 as INT_MIN. One step beyond either end gives the
    // default 99, as do empty text, trailing letters and hexadecimal.
    const Case cases[] = {{"42", 42},  {"-7", -7},   {"+8", 8},     {"4294967295", -1}, {"2147483648", INT_MIN},
                          {"x", 99},   {"", 99},     {"12abc", 99}, {"4294967296", 99}, {"-2147483649", 99},
                          {"0x10", 99}};
    CProfileStore store(m_file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(store.WriteString("S", "n", c.stored));
        EXPECT_EQ(store.GetInt("S", "n", 99), c.expected);
    }
}

TEST_F(ProfileTest, ThreadsWritingDifferentEntriesLoseNothing)
{
    constexpr int kThreads = 4, kEach = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own store, so the writers meet only at the file. A write changes
            // one entry of a shared file: if two writers both started from the same old text, the
            // later one would drop the other's entry.
            CProfileStore store(m_file);
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(store.WriteInt("T" + std::to_string(t), "e" + std::to_string(i), t * 1000 + i));
        });
    for (auto& th : threads)
        th.join();
    const CProfileStore store(m_file);
    // All 80 values differ, so a mixed-up entry is noticed as well as a lost one: thread 2, entry
    // 5 holds 2005.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(store.GetInt("T" + std::to_string(t), "e" + std::to_string(i), -1), t * 1000 + i);
}

TEST_F(ProfileTest, ProcessesWritingDifferentEntriesLoseNothing)
{
    constexpr int kEach = 25;
    auto writeAll = [&](const std::string& section) {
        CProfileStore store(m_file);
        bool ok = true;
        // The write stands before "&& ok", so one failure does not skip the writes that follow.
        for (int i = 0; i < kEach; ++i)
            ok = store.WriteString(section, "e" + std::to_string(i), section + std::to_string(i)) && ok;
        return ok;
    };
    std::vector<pid_t> children;
    for (const char* section : {"Child1", "Child2"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // _exit ends the child at once. Returning from the test instead would run TearDown in the
        // child and delete the folder the others are still writing to.
        if (pid == 0)
            ::_exit(writeAll(section) ? 0 : 1);
        children.push_back(pid);
    }
    // The parent writes while the children run, which makes three processes competing for the
    // file.
    EXPECT_TRUE(writeAll("Parent"));
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The exit code means something only if the child ended normally, so that is tested first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const CProfileStore store(m_file);
    for (const std::string section : {"Child1", "Child2", "Parent"})
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(store.GetString(section, "e" + std::to_string(i), ""), section + std::to_string(i));
}

// A file layer that fails one step, as a full disk or a crash would.
class FailingFiles : public platform::CPosixFileOps {
public:
    enum class Step { None, Read, WriteTemp, Rename };
    // Read anew at each call, so a test can switch the failure on and off under a store that
    // already exists.
    Step failAt = Step::None;

    ReadResult Read(const fs::path& file, std::string& text) override
    {
        return failAt == Step::Read ? ReadResult::Failed : CPosixFileOps::Read(file, text);
    }
    bool WriteTemp(const fs::path& target, const std::string& text, mode_t mode, fs::path& temp) override
    {
        // The step is compared first, so a failing write never reaches the disk and leaves no
        // temporary file of its own.
        return failAt != Step::WriteTemp && CPosixFileOps::WriteTemp(target, text, mode, temp);
    }
    bool Rename(const fs::path& from, const fs::path& to) override
    {
        // Here the temporary file has already been written, so the store has to remove it after
        // the failure.
        return failAt != Step::Rename && CPosixFileOps::Rename(from, to);
    }
};

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileIntact)
{
    for (const auto step : {FailingFiles::Step::Read, FailingFiles::Step::WriteTemp, FailingFiles::Step::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        // Declared before the store, which uses it through a pointer, so that it is destroyed
        // after it.
        FailingFiles files;
        CProfileStore store(m_file, &files);
        ASSERT_TRUE(store.WriteInt("General", "WRITELOG", 1));
        const std::string before = ReadFile(m_file);
        g_logLines.clear();

        files.failAt = step;
        EXPECT_FALSE(store.WriteInt("General", "WRITELOG", 2));
        EXPECT_FALSE(store.WriteString("General", "Other", "x"));
        // One report for each failed write.
        EXPECT_EQ(g_logLines.size(), 2u);

        // Reads through the store use the same file layer, so the failure must be off before the
        // old values are checked.
        files.failAt = FailingFiles::Step::None;
        EXPECT_EQ(ReadFile(m_file), before);
        EXPECT_EQ(store.GetInt("General", "WRITELOG", 0), 1);
        EXPECT_FALSE(store.HasEntry("General", "Other"));
        EXPECT_EQ(FolderListing(m_dir), (std::vector<std::string>{"Tool.ini", "Tool.ini.lock"}));
        // The next step starts again without a profile.
        fs::remove(m_file);
    }
}

TEST_F(ProfileTest, DamagedFileIsSetAsideAndDefaultsAreUsed)
{
    const std::string damaged = "[General]\nWRITELOG=1\nthis line is no entry\n";
    // Found by a read, then by a write.
    for (const bool byWrite : {false, true}) {
        SCOPED_TRACE(byWrite ? "write" : "read");
        // An empty folder frees the dated name; with the first round's file still there, the
        // second would get a different one.
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        g_logLines.clear();
        WriteFile(m_file, damaged);
        CProfileStore store(m_file);
        if (byWrite) {
            EXPECT_TRUE(store.WriteInt("General", "Other", 4));
            EXPECT_EQ(store.GetInt("General", "Other", 0), 4);
        }
        // The entry itself is well formed, yet it is not used: one bad line sets the whole file
        // aside.
        EXPECT_EQ(store.GetInt("General", "WRITELOG", 0), 0);
        EXPECT_EQ(store.GetString("General", "WRITELOG", "none"), "none");
        const fs::path aside = m_dir / "Tool.ini.bad-20260504-030201";
        EXPECT_EQ(ReadFile(aside), damaged);
        // Several calls were made but there is one report, since only the first call met the
        // damaged file.
        ASSERT_EQ(g_logLines.size(), 1u);
        EXPECT_NE(g_logLines[0].find(aside.string()), std::string::npos);
        // A read leaves no profile behind, while a write puts a new one in place.
        EXPECT_EQ(fs::exists(m_file), byWrite);
    }
    // A second damaged file in the same second does not overwrite the first one kept aside.
    WriteFile(m_file, "garbage");
    // The file kept from the last round still has this second's name, so this one gets "-2" at its
    // end.
    EXPECT_EQ(CProfileStore(m_file).GetInt("General", "Other", 7), 7);
    EXPECT_EQ(ReadFile(m_dir / "Tool.ini.bad-20260504-030201-2"), "garbage");
    EXPECT_EQ(ReadFile(m_dir / "Tool.ini.bad-20260504-030201"), damaged);
}

TEST_F(ProfileTest, MachineProfileReadsKeysAndDefaultValues)
{
    const fs::path file = m_dir / "machine.ini";
    // The line that starts with "=" has an empty name and holds the default value of its key. The
    // file has a single backslash in the heading, and it is taken literally.
    WriteFile(file, "[Norvane Electronics Inc.\\Shared Files]\n"
                    "=/opt/norvane/shared\n"
                    "DrvLaunchBridge.so=/opt/norvane/lib/bridge.so\n"
                    "Count=3\n");
    const CMachineProfile machine(file);
    const std::string key = "Norvane Electronics Inc.\\Shared Files";
    EXPECT_EQ(machine.GetString(key, "", "-"), "/opt/norvane/shared");
    EXPECT_EQ(machine.GetString(key, "DrvLaunchBridge.so", "-"), "/opt/norvane/lib/bridge.so");
    EXPECT_EQ(machine.GetInt(key, "Count", 0), 3);
    EXPECT_FALSE(machine.HasEntry(key, "Missing"));
    // An absent file gives the caller's default, and the count at the end shows that it was not
    // reported.
    EXPECT_EQ(CMachineProfile(m_dir / "absent.ini").GetString(key, "", "-"), "-");

    // Not ours to move: a damaged machine file stays where it is.
    WriteFile(file, "garbage");
    // The same object returned 3 before the file changed, so it must notice the new content.
    EXPECT_EQ(machine.GetInt(key, "Count", 0), 0);
    EXPECT_EQ(ReadFile(file), "garbage");
    EXPECT_EQ(g_logLines.size(), 1u);
}

TEST_F(ProfileTest, DefaultFolderFollowsOverrideThenEnvironment)
{
    const char* names[] = {"KORVO_PROFILE_DIR", "XDG_CONFIG_HOME", "HOME"};
    // The optional tells a variable that was unset from one that was empty, so each can be
    // restored exactly.
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names)
        saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);

    struct Case {
        const char* override;
        const char* profileDir;
        const char* xdg;
        const char* expected;
    };
    const std::string tail = "/Norvane Electronics Inc./Korvo-VarurezEziz";
    // The override comes first, then KORVO_PROFILE_DIR, and both are used as given.
    // XDG_CONFIG_HOME and HOME/.config get two more folders appended. A relative XDG_CONFIG_HOME
    // is passed over, so "relative" leads to the home folder.
    const Case cases[] = {
        {"/opt", "/p", "/x", "/opt"},
        {nullptr, "/p", "/x", "/p"},
        {nullptr, nullptr, "/x", "/x/Norvane Electronics Inc./Korvo-VarurezEziz"},
        {nullptr, nullptr, "relative", "/home/u/.config/Norvane Electronics Inc./Korvo-VarurezEziz"},
        {nullptr, nullptr, nullptr, "/home/u/.config/Norvane Electronics Inc./Korvo-VarurezEziz"},
    };
    ::setenv("HOME", "/home/u", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        CProfileStore::SetFolderOverride(c.override ? std::optional<fs::path>(c.override) : std::nullopt);
        // Both variables are set or removed in every round, or a value from the row before would
        // carry over.
        c.profileDir ? ::setenv("KORVO_PROFILE_DIR", c.profileDir, 1) : ::unsetenv("KORVO_PROFILE_DIR");
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(CProfileStore::DefaultFolder(), fs::path(c.expected));
    }
    // Override and environment belong to the whole process, so leaving them changed would affect
    // tests that run later.
    CProfileStore::SetFolderOverride(std::nullopt);
    for (size_t i = 0; i < saved.size(); ++i)
        saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
}

TEST_F(ProfileTest, AppProfileIsReplaceable)
{
    CProfileStore mine(m_file);
    // Only the address is handed over, and the store is local to this test, so it must be taken
    // out again before the test ends.
    platform::SetAppProfile(&mine);
    EXPECT_EQ(&platform::AppProfile(), &mine);
    platform::SetAppProfile(nullptr);
    // Only the file name is compared, since the default folder depends on the user's environment.
    EXPECT_EQ(platform::AppProfile().File().filename(), fs::path("7010_7410_M840_845_850 Tool.ini"));
}

} // namespace
