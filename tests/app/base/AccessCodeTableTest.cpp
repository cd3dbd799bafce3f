/*
 * Checks the access code table from both sides: loading it and looking codes up, and changing it
 * through UpdateAccessCodeFile. The fixture writes table text into a temporary folder, with valid
 * entries built from real hashes, and results are read back through a newly loaded table so that
 * they reflect what is on disk. The first two tests use the shipped table, its build copy and the
 * built library instead, so these must exist beforehand. A lookup that matches nothing gives role
 * 0.
 */
#include "app/base/AccessCodeTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char b[3];
    // Unsigned, because a negative char would be sign-extended: byte c3 would print as ffffffc3
    // and be cut to "ff" by the three-byte buffer.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// One table line of code with a fixed salt and a low iteration count.
std::string Line(int role, const std::string& code, const std::string& salt = "salt")
{
    // Fields are role, scheme, iterations, salt and hash, separated by single blanks. Line(5,
    // "ALPHA") starts with "5 pbkdf2-sha256 1000 73616c74 ", the last field shown being "salt" in
    // hex.
    return std::to_string(role) + " pbkdf2-sha256 1000 " + Hex(salt) + " " +
           Hex(CAccessCodeTable::Hash(code, salt, 1000)) + "\n";
}

class AccessCodeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "codes-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        file = dir / "access-codes";
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& text, mode_t mode = 0644)
    {
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the mode is set. chmod then gives the exact mode, which the umask could otherwise
        // narrow.
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), mode);
    }
    int Role(const std::string& supplied)
    {
        // Loads afresh on each call, so the answer comes from the file as it stands now.
        CAccessCodeTable t;
        EXPECT_TRUE(t.Load(file));
        return t.Lookup(supplied);
    }
    fs::path dir, file;
};

// Must agree with the shipped table. The codes are in upper case because the search for clear text
// compares them with upper-cased file contents.
const std::pair<const char*, int> kDefaultCodes[] = {
    {"PLOVER", 1}, {"HOLLYWICK", 1}, {"SUNDERAL", 1}, {"GRANITE", 5},
    {"WILLOWS", 3}, {"TRUMPET", 4}, {"QUAIL", 6},
};

} // namespace

TEST(AccessCodeTable, DefaultTableGivesTheRolesOfItsCodes)
{
    // Run from the build tree, the default is the build folder's copy of the shipped table:
    // changing it (--set-access-code) leaves the source tree's tracked file alone.
    EXPECT_EQ(CAccessCodeTable::DefaultFile(), fs::path(KORVO_BINARY_DIR) / "access-codes");
    EXPECT_NE(CAccessCodeTable::DefaultFile(), fs::path(KORVO_SOURCE_DIR) / "resources" / "access-codes");
    CAccessCodeTable table;
    ASSERT_TRUE(table.Load(CAccessCodeTable::DefaultFile()));
    // Load passes over lines it cannot read and still succeeds, so a damaged shipped entry would
    // show up here.
    EXPECT_EQ(table.SkippedLines(), 0);
    for (const auto& [code, role] : kDefaultCodes)
        EXPECT_EQ(table.Lookup(code), role) << code;
    EXPECT_EQ(table.Lookup("plover"), 1);
}

TEST(AccessCodeTable, NoCodeIsStoredInTheClear)
{
    // The library is included because a code compiled in as a string literal would be found there.
    const std::string places[] = {
        (fs::path(KORVO_SOURCE_DIR) / "resources" / "access-codes").string(),
        (fs::path(KORVO_BINARY_DIR) / "access-codes").string(),
        (fs::path(KORVO_BINARY_DIR) / "src" / "libappbase.a").string(),
    };
    for (const auto& place : places) {
        std::string text = ReadFile(place);
        // ReadFile gives an empty string for a file it cannot open, and the searches below would
        // then pass without having looked at anything.
        ASSERT_FALSE(text.empty()) << place;
        text = CAccessCodeTable::UpperCase(text);
        for (const auto& [code, role] : kDefaultCodes)
            EXPECT_EQ(text.find(code), std::string::npos) << code << " in " << place;
    }
}

TEST_F(AccessCodeFileTest, FirstMatchInTableOrderWins)
{
    // Both ALPHA entries match the same code under different salts; the earlier one decides, so
    // the role is 5 and not 6.
    Write("# comment\n\n" + Line(5, "ALPHA") + Line(6, "ALPHA", "other") + Line(3, "BETA"));
    // Upper-cased first, then compared whole: no trimming, no prefixes.
    const std::pair<const char*, int> supplied[] = {
        {"ALPHA", 5}, {"alpha", 5}, {"bEtA", 3}, {"ALPHA ", 0}, {" ALPHA", 0}, {"ALPH", 0},
        {"ALPHAS", 0}, {"ALPHA\r", 0}, {"", 0}, {"ALPHA\nBETA", 0}, {"GAMMA", 0},
    };
    for (const auto& [text, role] : supplied)
        EXPECT_EQ(Role(text), role) << '"' << text << '"';
}

TEST_F(AccessCodeFileTest, LinesThatDoNotReadAreSkipped)
{
    // Each line spoils one field: role, scheme, zero iterations, an odd number of salt digits, a
    // short hash, no hash, a role that is not a number. Where the full hash of ALPHA is present,
    // accepting the line by mistake could let ALPHA match below.
    const std::string bad[] = {
        "2 pbkdf2-sha256 1000 73616c74 " + Hex(CAccessCodeTable::Hash("ALPHA", "salt", 1000)), // role 2
        "1 pbkdf2-sha1 1000 73616c74 " + Hex(CAccessCodeTable::Hash("ALPHA", "salt", 1000)),
        "1 pbkdf2-sha256 0 73616c74 " + Hex(CAccessCodeTable::Hash("ALPHA", "salt", 1000)),
        "1 pbkdf2-sha256 1000 73616c7 " + Hex(CAccessCodeTable::Hash("ALPHA", "salt", 1000)),
        "1 pbkdf2-sha256 1000 73616c74 abcd",
        "1 pbkdf2-sha256 1000 73616c74",
        "x pbkdf2-sha256 1000 73616c74 " + Hex(CAccessCodeTable::Hash("ALPHA", "salt", 1000)),
    };
    std::string text;
    for (const auto& b : bad)
        text += b + "\n";
    // The good line comes last, to show that reading goes on after the bad ones.
    Write(text + Line(4, "BETA"));
    CAccessCodeTable t;
    ASSERT_TRUE(t.Load(file));
    EXPECT_EQ(t.SkippedLines(), static_cast<int>(std::size(bad)));
    EXPECT_EQ(t.Lookup("ALPHA"), 0);
    EXPECT_EQ(t.Lookup("BETA"), 4);
}

TEST_F(AccessCodeFileTest, TableThatOthersCanChangeIsRefused)
{
    // 0664 lets the group write and 0646 lets everyone else write. The entry itself is valid, so
    // the mode alone causes the refusal, and the refused table must not answer lookups either.
    for (mode_t mode : {0664, 0646}) {
        Write(Line(6, "ALPHA"), mode);
        CAccessCodeTable t;
        EXPECT_FALSE(t.Load(file)) << std::oct << mode;
        EXPECT_EQ(t.Lookup("ALPHA"), 0);
    }
    CAccessCodeTable missing;
    EXPECT_FALSE(missing.Load(dir / "absent"));
}

TEST_F(AccessCodeFileTest, AdministratorAddsChangesAndRemovesCodes)
{
    std::string why;
    auto set = [&](const std::string& code, int role) {
        // The callback edits the table in memory and its result decides whether the file is
        // rewritten. The low count of 1000 iterations keeps the hashing quick.
        return UpdateAccessCodeFile(file, [&](CAccessCodeTable& t, std::string& w) { return t.SetCode(code, role, w, 1000); }, why);
    };
    ASSERT_TRUE(set("alpha", 1)) << why; // creates the file
    ASSERT_TRUE(set("BETA", 5)) << why;
    ASSERT_TRUE(set("GAMMA", 6)) << why;
    // Codes match regardless of case, so this replaces the first entry instead of adding a fourth.
    ASSERT_TRUE(set("Alpha", 3)) << why; // a new role, same place
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ReadFile(file).find("ALPHA"), std::string::npos);
    {
        CAccessCodeTable t;
        ASSERT_TRUE(t.Load(file));
        ASSERT_EQ(t.Entries().size(), 3u);
        EXPECT_EQ(t.Entries()[0].role, 3);
        EXPECT_EQ(t.Entries()[1].role, 5);
        EXPECT_EQ(t.Lookup("alpha"), 3);
        // Separate salts keep equal codes from producing equal hashes.
        EXPECT_NE(t.Entries()[0].salt, t.Entries()[1].salt);
    }
    // The roles in order are now 3, 5, 6. Changing BETA to DELTA keeps role 5 in second place, and
    // removing GAMMA drops the last entry, leaving 3, 5.
    ASSERT_TRUE(UpdateAccessCodeFile(file, [](CAccessCodeTable& t, std::string& w) { return t.ChangeCode("beta", "delta", w, 1000); }, why)) << why;
    ASSERT_TRUE(UpdateAccessCodeFile(file, [](CAccessCodeTable& t, std::string& w) { return t.RemoveCode("GAMMA", w); }, why)) << why;
    CAccessCodeTable t;
    ASSERT_TRUE(t.Load(file));
    ASSERT_EQ(t.Entries().size(), 2u);
    EXPECT_EQ(t.Lookup("BETA"), 0);
    EXPECT_EQ(t.Lookup("DELTA"), 5);
    EXPECT_EQ(t.Entries()[1].role, 5); // kept its place
    EXPECT_EQ(t.Lookup("GAMMA"), 0);
    // Nothing but the table is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(AccessCodeFileTest, RejectedChangesLeaveTheFileAsItWas)
{
    Write(Line(1, "ALPHA") + Line(5, "BETA"));
    const std::string before = ReadFile(file);
    // Covers the limits on a new code (not empty, no blanks, ASCII, fewer than 65 characters),
    // roles 2 and 7, and operations on codes that are missing or already taken. "beta" collides
    // with BETA because case is ignored.
    struct Case {
        const char* what;
        std::function<bool(CAccessCodeTable&, std::string&)> change;
    } cases[] = {
        {"empty code", [](CAccessCodeTable& t, std::string& w) { return t.SetCode("", 1, w, 1000); }},
        {"blank in code", [](CAccessCodeTable& t, std::string& w) { return t.SetCode("NEW CODE", 1, w, 1000); }},
        {"non-ASCII code", [](CAccessCodeTable& t, std::string& w) { return t.SetCode("K\xc3\xa4SE", 1, w, 1000); }},
        {"too long", [](CAccessCodeTable& t, std::string& w) { return t.SetCode(std::string(65, 'A'), 1, w, 1000); }},
        {"role 2", [](CAccessCodeTable& t, std::string& w) { return t.SetCode("NEW", 2, w, 1000); }},
        {"role 7", [](CAccessCodeTable& t, std::string& w) { return t.SetCode("NEW", 7, w, 1000); }},
        {"change unknown", [](CAccessCodeTable& t, std::string& w) { return t.ChangeCode("GAMMA", "NEW", w, 1000); }},
        {"change to existing", [](CAccessCodeTable& t, std::string& w) { return t.ChangeCode("ALPHA", "beta", w, 1000); }},
        {"remove unknown", [](CAccessCodeTable& t, std::string& w) { return t.RemoveCode("GAMMA", w); }},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a reason left from an earlier refusal cannot satisfy the check.
        std::string why;
        EXPECT_FALSE(UpdateAccessCodeFile(file, c.change, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(ReadFile(file), before) << c.what;
    }
    // A file with lines the tool cannot read is not rewritten (they would be lost).
    Write(before + "garbage\n");
    std::string why;
    // The change is valid in itself; the unreadable line is what stops it.
    EXPECT_FALSE(UpdateAccessCodeFile(file, [](CAccessCodeTable& t, std::string& w) { return t.SetCode("NEW", 1, w, 1000); }, why));
    EXPECT_EQ(ReadFile(file), before + "garbage\n");
}

TEST_F(AccessCodeFileTest, AChangeInProgressElsewhereIsReportedNotAwaited)
{
    // The lock is taken on the folder, since the table may not exist yet. flock belongs to the
    // open file description, so this descriptor conflicts with another open of the folder even
    // within one process.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::string why;
    // Must fail at once: this thread holds the lock, so waiting for it would hang the test.
    EXPECT_FALSE(UpdateAccessCodeFile(file, [](CAccessCodeTable& t, std::string& w) { return t.SetCode("NEW", 1, w, 1000); }, why));
    EXPECT_NE(why.find("in progress"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(file));
    ::close(fd);
}
