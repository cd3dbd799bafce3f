/*
 * Starts the application object on a headless backend and checks which role it settles on and what
 * it shows on the way. Each test lays out files in its own folder, then Start runs InitInstance
 * under a script that answers the dialogs and returns the role, the script's result and its
 * output. The role comes from the key file, then from the profile, and only then from the password
 * dialog. The remaining tests cover a missing code table, the log file and the care of the profile
 * folder.
 */
#include "Scanner/AppScanner.h"
#include "app/KorvoToolApp.h"
#include "app/base/AccessCodeTable.h"
#include "platform/Profile.h"
#include "ui/ScriptRunner.h"
#include "ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A private folder per test with an access-code table, and places for a key file and the
// profile. Codes are hashed with one iteration to keep the tests quick; the lookup is the same.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/korvo-startup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        CAccessCodeTable table;
        std::string why;
        // The numbers are the stored values of the roles the cases below expect: 1 service, 3
        // inspection, 4 sensor monitor, 5 factory, 6 administrator.
        for (auto [code, role] : {std::pair{"PLOVER", 1}, {"GRANITE", 5}, {"WILLOWS", 3},
                                  {"TRUMPET", 4}, {"QUAIL", 6}})
            ASSERT_TRUE(table.SetCode(code, role, why, 1)) << why;
        ASSERT_TRUE(table.Save(m_dir / "access-codes", why)) << why;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Only the access-code table exists after SetUp. The key file and the profile are absent until
    // a test writes them, which is itself one of the cases.
    CKorvoToolApp::Sources MakeSources() const
    {
        CKorvoToolApp::Sources s;
        s.keyFiles = std::vector<fs::path>{m_dir / "korvotool.KEY"};
        s.accessCodeFile = m_dir / "access-codes";
        s.profileFolder = m_dir / "profile";
        return s;
    }

    void WriteKeyFile(const std::string& text, mode_t mode)
    {
        const auto file = m_dir / "korvotool.KEY";
        std::ofstream(file, std::ios::binary) << text;
        // The mode of a new file depends on the process umask, so it is set explicitly: whether
        // others may read the file decides whether the application uses it.
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
    }

    void WriteProfile(const std::string& entry, const std::string& value, mode_t mode)
    {
        // Writing through the store puts the entry where the application will look for it. The
        // mode is changed last, once the store has finished writing.
        platform::CProfileStore store(m_dir / "profile", platform::kAppProfileName);
        ASSERT_TRUE(store.WriteString("General", entry, value));
        ASSERT_EQ(chmod(store.File().c_str(), mode), 0);
    }

    struct Outcome {
        UserRole role;
        int scriptResult;
        std::string out, err;
    };

    // Starts the application with the dialogs driven by script; a dialog the script does not
    // answer fails the run, so the result also tells which dialogs were shown.
    Outcome Start(const std::string& script, std::optional<CKorvoToolApp::Sources> sources = {},
                  std::ostream* notices = nullptr)
    {
        // Declared before the application and the runner, so it exists before them and is
        // destroyed after them.
        ui::CHeadlessBackend backend;
        CKorvoToolApp app(sources ? *sources : MakeSources());
        if (notices)
            app.SetNoticeStream(notices);
        std::ostringstream out, err;
        ui::CScriptRunner runner(script, out, err);
        // Stays kRoleNone if the runner never gets as far as calling InitInstance.
        UserRole role = kRoleNone;
        const int code = runner.Run([&] { role = app.InitInstance(); });
        // The process-wide role must agree with the one InitInstance returned, whichever way the
        // start ended.
        EXPECT_EQ(GetUserRole(), role);
        return {role, code, out.str(), err.str()};
    }

    fs::path m_dir;
};

TEST_F(StartupTest, ApplicationOwnsTheProcessScanner)
{
    {
        // The inner scope ends the application's life, so the check after it sees the process-wide
        // pointer cleared by the destructor.
        CKorvoToolApp app(MakeSources());
        EXPECT_EQ(GetAppScanner(), &app.Scanner());
        EXPECT_EQ(GetUserRole(), kRoleNone);
    }
    EXPECT_EQ(GetAppScanner(), nullptr);
}

// One start with its two possible sources of a code. An empty optional means that file is not
// written, and its mode is then unused.
struct SourceCase {
    const char* what;
    std::optional<std::string> keyFile;
    mode_t keyMode;
    std::optional<std::string> profileKey;
    mode_t profileMode;
    UserRole expected; // kRoleNone: the password dialog is shown and cancelled
};

TEST_F(StartupTest, RoleFromKeyFileThenProfile)
{
    // Read a row as what the start finds. In the fifth, WILLOWS lies in a key file of mode 0644
    // and is passed over, so QUAIL from the 0600 profile gives the administrator. A code is
    // matched without regard to case, but a blank after it makes it a different code.
    const SourceCase cases[] = {
        {"lower-case code in the key file", "granite\n", 0600, {}, 0, kRoleFactory},
        {"only the first line counts", "WILLOWS\r\nQUAIL\n", 0600, {}, 0, kRoleInspection},
        {"a trailing blank matches nothing", "GRANITE \n", 0600, {}, 0, kRoleNone},
        {"key file wins over profile", "WILLOWS", 0600, "QUAIL", 0600, kRoleInspection},
        {"key file readable by others is ignored", "WILLOWS", 0644, "QUAIL", 0600, kRoleAdmin},
        {"no key file: profile", {}, 0, "plover", 0600, kRoleService},
        {"invalid key file: profile", "NOTACODE", 0600, "trumpet", 0600, kRoleSensorMonitor},
        {"profile readable by others is ignored", {}, 0, "QUAIL", 0644, kRoleNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so whatever the previous case left is removed first;
        // otherwise its key file would win over this case's profile.
        fs::remove(m_dir / "korvotool.KEY");
        fs::remove_all(m_dir / "profile");
        if (c.keyFile)
            WriteKeyFile(*c.keyFile, c.keyMode);
        if (c.profileKey)
            WriteProfile("Key", *c.profileKey, c.profileMode);
        // Cancel is scripted only where no source should yield a role. In the other cases the
        // script is empty, so a password dialog that appeared after all would fail the run.
        const Outcome o = Start(c.expected == kRoleNone ? "click Cancel\n" : "");
        EXPECT_EQ(o.role, c.expected);
        EXPECT_EQ(o.scriptResult, 0) << o.err;
    }
}

TEST_F(StartupTest, PasswordDialogComesBackAfterAWrongCode)
{
    // Field 1000 takes the code. It must be empty again after the wrong one, and "quail " with its
    // blank must be refused too, since the lines after it still need an open dialog to type into.
    const Outcome o = Start("type 1000 wrong\n"
                            "click OK\n"
                            "expect 1000 \"\"\n"
                            "type 1000 \"quail \"\n"
                            "click OK\n"
                            "type 1000 quail\n"
                            "click OK\n");
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(o.role, kRoleAdmin);
}

TEST_F(StartupTest, CancelledPasswordDialogEndsWithoutAnotherWindow)
{
    // Both ways of giving up come after one refused code, so they act on the dialog that came back
    // and not on the first one.
    for (const char* giveUp : {"click Cancel\n", "key Escape 1000\n"}) {
        SCOPED_TRACE(giveUp);
        const Outcome o = Start(std::string("type 1000 wrong\nclick OK\n") + giveUp);
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_EQ(o.role, kRoleNone);
    }
}

TEST_F(StartupTest, NoCodeTableSaysSoInsteadOfAsking)
{
    // No key file or profile is written either, so the start gets as far as needing the table. The
    // script answers a message box and no password dialog, which pins down the one window allowed
    // here.
    auto sources = MakeSources();
    sources.accessCodeFile = m_dir / "missing";
    const Outcome o = Start("answer ok \"No access code is set up for this installation. "
                            "Ask its administrator.\"\n",
                            sources);
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(o.role, kRoleNone);
}

TEST_F(StartupTest, WriteLogStartsAFreshLogWithTheRoleLine)
{
    const char* oldTmp = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::optional<std::string> savedTmp = oldTmp ? std::optional<std::string>(oldTmp) : std::nullopt;
    const fs::path temp = m_dir / "temp";
    fs::create_directory(temp, m_dir);
    fs::permissions(temp, fs::perms::owner_all, fs::perm_options::replace);
    // This changes the whole process, so the old value is put back right after the start and
    // before the checks.
    setenv("TMPDIR", temp.c_str(), 1);
    // Old content shows whether the log is started anew or appended to.
    std::ofstream(temp / "KorvoTool.log") << "left over from an earlier run\n";
    WriteProfile("WRITELOG", "1", 0600);
    WriteKeyFile("QUAIL\n", 0600);

    const Outcome o = Start("");
    if (savedTmp)
        setenv("TMPDIR", savedTmp->c_str(), 1);
    else
        unsetenv("TMPDIR");

    EXPECT_EQ(o.role, kRoleAdmin);
    std::ifstream in(temp / "KorvoTool.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_EQ(log.str().find("left over"), std::string::npos);
    EXPECT_NE(log.str().find("User = ADMIN"), std::string::npos) << log.str();
}

TEST_F(StartupTest, DamagedProfileIsSetAsideAndTheUserIsToldOnce)
{
    // With the role settled by the key file, the start needs nothing from the damaged profile and
    // can run with an empty script.
    WriteKeyFile("QUAIL\n", 0600);
    fs::create_directory(m_dir / "profile");
    const fs::path file = m_dir / "profile" / (std::string(platform::kAppProfileName) + ".ini");
    // The section header lacks its closing bracket, which is what makes the file damaged.
    std::ofstream(file) << "[General\nWRITELOG=1\n";

    std::ostringstream notices;
    EXPECT_EQ(Start("", {}, &notices).role, kRoleAdmin);
    const std::string first = notices.str();
    EXPECT_NE(first.find(file.string()), std::string::npos) << first;
    EXPECT_NE(first.find("damaged"), std::string::npos) << first;
    // One newline means one notice, and that single line has to name both the profile and the file
    // it was kept as.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << first;
    EXPECT_FALSE(fs::exists(file));
    int kept = 0;
    for (const auto& e : fs::directory_iterator(m_dir / "profile"))
        if (e.path().filename().string().find(".ini.bad-") != std::string::npos) {
            ++kept;
            EXPECT_NE(first.find(e.path().string()), std::string::npos) << first;
        }
    EXPECT_EQ(kept, 1);

    // The next start finds nothing damaged and says nothing.
    std::ostringstream second;
    EXPECT_EQ(Start("", {}, &second).role, kRoleAdmin);
    EXPECT_EQ(second.str(), "");
}

// A writer killed mid-write left its temporary beside the profile: the tool removes it when
// it opens the profile, and keeps the profile and other files.
TEST_F(StartupTest, TemporariesAKilledWriterLeftAreGoneOnceTheToolHasStarted)
{
    WriteKeyFile("QUAIL\n", 0600);
    const fs::path folder = m_dir / "profile";
    fs::create_directory(folder);
    const std::string name = std::string(platform::kAppProfileName) + ".ini";
    std::ofstream(folder / name) << "[General]\nWRITELOG=0\n";
    // Only this name is the profile's file name followed by ".tmp-". The one below has the same
    // ending but belongs to another file and has to survive.
    std::ofstream(folder / (name + ".tmp-Q1w2E3")) << "[General]\nWRITE";
    std::ofstream(folder / "other.ini.tmp-Q1w2E3") << "not ours";

    EXPECT_EQ(Start("", {}).role, kRoleAdmin);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Directory order is unspecified, hence the sort. The ".lock" file was not written by the
    // test: it appears when the tool uses the profile.
    EXPECT_EQ(names, (std::vector<std::string>{name, name + ".lock", "other.ini.tmp-Q1w2E3"}));
}

} // namespace
