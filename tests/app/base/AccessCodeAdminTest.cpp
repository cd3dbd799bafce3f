/*
 * Drives the access code prompt through pipes in place of a terminal, then checks what the
 * administrator was shown, the result message and the table left on disk. Each test gets its own
 * temporary folder in which the table does not exist yet, so a file found there was made by the
 * prompt.
 */
#include "app/base/AccessCodeAdmin.h"
#include "app/base/AccessCodeTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AccessCodeAdminTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "admin-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so tmpl names the real folder only after this
        // call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        file = dir / "access-codes";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the prompt on typed input; returns what the administrator saw.
    std::string Run(const std::string& typed, int role, bool& ok, std::string& message)
    {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        // The input is queued before the prompt runs on this same thread, so it must fit in the
        // pipe's buffer. Closing the write end afterwards gives the prompt end of input after the
        // last line instead of an endless wait.
        EXPECT_EQ(::write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        ::close(in[1]);
        ok = PromptAndSetAccessCode(file, role, in[0], out[1], message);
        ::close(in[0]);
        ::close(out[1]);
        std::string shown;
        char buf[256];
        ssize_t n;
        // Reaches end of file only because the write end was closed above; otherwise read would
        // block.
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            shown.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
        return shown;
    }
    std::string FileText()
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir, file;
};

} // namespace

TEST_F(AccessCodeAdminTest, StoresAConfirmedCodeAsAHashOnly)
{
    bool ok = false;
    std::string message;
    const std::string shown = Run("Heron7\nHERON7\n", 6, ok, message);
    ASSERT_TRUE(ok) << message;
    EXPECT_EQ(shown, "New access code for role 6: Repeat the access code: ");
    EXPECT_EQ(message.find("HERON7"), std::string::npos);
    EXPECT_EQ(FileText().find("HERON7"), std::string::npos);
    CAccessCodeTable t;
    ASSERT_TRUE(t.Load(file));
    EXPECT_EQ(t.Lookup("heron7"), 6);
}

TEST_F(AccessCodeAdminTest, RefusedEntriesChangeNothing)
{
    // In order: a repeat that differs, a repeat that never comes, no input, a role that is not
    // accepted, and a code with a blank.
    struct Case {
        std::string typed;
        int role;
        const char* expected;
    } cases[] = {
        {"HERON\nEGRET\n", 1, "differ"},
        {"HERON\n", 1, "differ"},
        {"", 1, "No code"},
        {"HERON\nHERON\n", 2, "role must be"},
        {"TWO WORDS\nTWO WORDS\n", 1, "without blanks"},
    };
    for (const auto& c : cases) {
        // Starts true, so a refusal has to clear it.
        bool ok = true;
        std::string message;
        Run(c.typed, c.role, ok, message);
        EXPECT_FALSE(ok) << c.typed;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(file)) << c.typed;
    }
}
