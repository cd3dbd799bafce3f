/*
 * Checks where key and settings files are looked for, which owners and modes make a file private
 * enough to hold an access code, and what is read from it. The fixture makes files with exact
 * modes in a temporary folder and sends the log there, so tests can also confirm that an ignored
 * file is reported.
 */
#include "app/base/KeyFile.h"
#include "app/base/Log.h"
#include "platform/ProgramPath.h"
#include "platform/TrustedFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class KeyFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "keyfile-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        StartLogFile((dir / "test.log").string());
    }
    void TearDown() override
    {
        // The log is pointed elsewhere before the folder holding test.log is deleted; keep this
        // order.
        StartLogFile("");
        fs::remove_all(dir);
    }
    fs::path Make(const std::string& name, const std::string& text, mode_t mode)
    {
        const fs::path p = dir / name;
        // The stream closes at the end of this statement, and chmod then sets the exact mode
        // whatever the umask.
        std::ofstream(p, std::ios::binary) << text;
        ::chmod(p.c_str(), mode);
        return p;
    }
    std::string Log()
    {
        // Reads the log while logging is still active, so messages must already have been flushed
        // to the file.
        std::ifstream in(dir / "test.log", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

} // namespace

TEST(KeyFile, PrivateMeansWhatSshMeans)
{
    const uid_t me = 1000;
    // Filled in by hand, so owners such as root or user 1001 can be tried without special rights.
    // The user's own file may grant nothing to group or others. A root-owned file may also be
    // readable by its group (0640), but not writable by it (0660) or open to others (0644, 0602).
    // Another user's file and a directory are refused whatever the mode.
    struct Case {
        uid_t owner;
        mode_t mode;
        bool ok;
    } cases[] = {
        {me, S_IFREG | 0600, true},  {me, S_IFREG | 0400, true},   {me, S_IFREG | 0640, false},
        {me, S_IFREG | 0604, false}, {me, S_IFREG | 0620, false},  {me, S_IFDIR | 0700, false},
        {0, S_IFREG | 0600, true},   {0, S_IFREG | 0640, true},    {0, S_IFREG | 0644, false},
        {0, S_IFREG | 0660, false},  {0, S_IFREG | 0602, false},   {1001, S_IFREG | 0600, false},
    };
    for (const auto& c : cases) {
        struct stat st{};
        st.st_uid = c.owner;
        st.st_mode = c.mode;
        std::string why;
        EXPECT_EQ(platform::IsTrustedFile(st, me, platform::FileTrust::Private, why), c.ok)
            << c.owner << " " << std::oct << c.mode;
        // A reason is given exactly when the file is refused.
        EXPECT_EQ(why.empty(), c.ok);
    }
}

TEST(KeyFile, LookedUpBesideTheProgramThenInTheConfigurationFolder)
{
    // The file name comes from the program's name, the first folder from its path.
    const std::vector<fs::path> expected = {"/usr/bin/korvotool.KEY", "/etc/korvotool/korvotool.KEY"};
    EXPECT_EQ(KeyFileCandidates("/usr/bin/korvotool"), expected);
    EXPECT_TRUE(KeyFileCandidates("").empty());
    // Tied to the name of the test executable; renaming that target breaks this check.
    EXPECT_EQ(platform::CurrentProgramPath().filename(), "test_app_base");
}

// The settings file follows the key file's rule: beside the program when it is there, else
// the installation's.
TEST_F(KeyFileTest, SettingsFileBesideTheProgramThenInTheConfigurationFolder)
{
    const std::vector<fs::path> expected = {"/usr/bin/korvotool.ini", "/etc/korvotool/korvotool.ini"};
    EXPECT_EQ(SettingsFileCandidates("/usr/bin/korvotool"), expected);
    EXPECT_TRUE(FindSettingsFile("").empty());

    const fs::path program = dir / "korvotool";
    // Nothing lies beside the program yet, so the /etc path is returned; creating the file below
    // switches the result.
    EXPECT_EQ(FindSettingsFile(program), "/etc/korvotool/korvotool.ini");
    const fs::path beside = Make("korvotool.ini", "[Serial Number]\n", 0644);
    EXPECT_EQ(FindSettingsFile(program), beside);
}

TEST_F(KeyFileTest, FirstLineOfTheFirstPrivateFile)
{
    // Only the line ending is removed, so the blank in "PLOVER " stays. An empty first line gives
    // an empty result; the second line is not tried.
    struct Case {
        std::string text;
        std::string line;
    } cases[] = {
        {"plover\nsecond\n", "plover"}, {"PLOVER\r\n", "PLOVER"}, {"PLOVER \n", "PLOVER "},
        {"QUAIL", "QUAIL"},             {"", ""},                 {"\nQUAIL\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadKeyFileText({Make("k.KEY", c.text, 0600)}), c.line) << c.text;

    const fs::path open = Make("open.KEY", "GRANITE\n", 0644);
    const fs::path closed = Make("closed.KEY", "WILLOWS\n", 0600);
    EXPECT_EQ(ReadKeyFileText({dir / "absent.KEY", closed, open}), "WILLOWS");
    // A file that others can read is passed over and the search goes on to the next candidate.
    EXPECT_EQ(ReadKeyFileText({open, closed}), "WILLOWS");
    EXPECT_EQ(ReadKeyFileText({open}), "");
    EXPECT_NE(Log().find("Key file " + open.string() + " ignored: others can read or change it"), std::string::npos);
}

TEST_F(KeyFileTest, ProfileReadableByOthersHoldsNoCode)
{
    EXPECT_TRUE(ProfileMayHoldCode(Make("private.ini", "[General]\nKey=PLOVER\n", 0600)));
    // An absent profile counts as acceptable, since there is nothing in it to expose.
    EXPECT_TRUE(ProfileMayHoldCode(dir / "absent.ini"));
    const fs::path open = Make("open.ini", "[General]\nKey=PLOVER\n", 0644);
    EXPECT_FALSE(ProfileMayHoldCode(open));
    EXPECT_NE(Log().find("Access code in " + open.string() + " ignored"), std::string::npos);
}
