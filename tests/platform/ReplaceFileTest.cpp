/*
 * Checks the replacement of a file under a lock file, with a fresh temporary folder for every
 * test. The tests call ReplaceFile on the fixture's target, then look at the status it returns,
 * the bytes on disk and the sorted names in the folder, where a forgotten temporary would show as
 * an extra entry. FailingOps sits between ReplaceFile and the real file operations to make one
 * chosen step fail. The last test uses CLockFile alone.
 */
#include "platform/FileOps.h"
#include "platform/LockFile.h"
#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::CLockFile;
using platform::ReplaceFile;
using platform::ReplaceStatus;

namespace {

// Binary mode and the copy through rdbuf keep NUL bytes and line ends as they are. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sorted, because a directory iterator promises no order and the tests compare whole lists.
std::vector<std::string> Listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable string.
        std::string tmpl = ::testing::TempDir() + "replace-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        target = dir / "state.bin";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir, target;
};

TEST_F(ReplaceFileTest, WritesWithTheModeAndLeavesOnlyTheFileAndItsLock)
{
    platform::ReplaceOptions options;
    options.mode = 0644;
    ASSERT_TRUE(ReplaceFile(target, std::string("one"), options).Ok());
    // The length is given because the text holds a NUL: 3 + 1 + 5 = 9 bytes. Built from the bare
    // literal, the string would end at "two". This second call also covers replacing a file that
    // is already there.
    ASSERT_EQ(ReplaceFile(target, std::string("two\0three", 9), options).status, ReplaceStatus::Replaced);
    EXPECT_EQ(ReadFile(target), std::string("two\0three", 9));
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"state.bin", "state.bin.lock"}));
}

// A writer that died left its temporaries; the next writer removes them under the lock,
// and only those of its own file.
TEST_F(ReplaceFileTest, StaleTemporariesOfTheFileAreRemovedUnderTheLock)
{
    // The first two names are the target's name, ".tmp-" and six characters, so they must go. The
    // third belongs to another file and the fourth has no dash after "tmp", so both must stay.
    for (const char* name : {"state.bin.tmp-AAAAAA", "state.bin.tmp-123456", "other.bin.tmp-AAAAAA", "state.bin.tmpx"})
        std::ofstream(dir / name) << "left";
    ASSERT_TRUE(ReplaceFile(target, std::string("new")).Ok());
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"other.bin.tmp-AAAAAA", "state.bin", "state.bin.lock",
                                                       "state.bin.tmpx"}));
}

// The composer runs with the lock held: another process cannot take it meanwhile, and a
// writer told not to wait is turned away.
TEST_F(ReplaceFileTest, ComposerRunsUnderTheLockAndABusyWriterIsTurnedAway)
{
    std::string seen;
    const auto r = ReplaceFile(target, [&](std::optional<std::string>& text) {
        // The lock is tried from a real second process. The child leaves through _exit, so it runs
        // none of the exit handlers or test teardown it inherited, and its exit code 0 means the
        // lock was held.
        const pid_t pid = ::fork();
        if (pid == 0) {
            CLockFile other;
            ::_exit(other.TryLock(platform::LockFileOf(target)) == CLockFile::Result::HeldElsewhere ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that crashed or ended with another code counts as "free", so a broken probe
        // fails the test.
        seen = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "held" : "free";
        text = "x";
        return true;
    });
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(seen, "held");

    CLockFile holder;
    ASSERT_EQ(holder.TryLock(platform::LockFileOf(target)), CLockFile::Result::Acquired);
    platform::ReplaceOptions noWait;
    noWait.waitForLock = false;
    // The holder lives in this same process, yet the writer must still see the lock as taken. The
    // file keeps the "x" of the first call.
    const auto busy = ReplaceFile(target, std::string("y"), noWait);
    EXPECT_EQ(busy.status, ReplaceStatus::Busy);
    EXPECT_NE(busy.Text(target).find("in progress"), std::string::npos);
    EXPECT_EQ(ReadFile(target), "x");
}

TEST_F(ReplaceFileTest, ComposerDecidesUnchangedOrDeclined)
{
    ASSERT_TRUE(ReplaceFile(target, std::string("old")).Ok());
    // The composer leaves the text as it got it and returns true, which counts as success without
    // a new file.
    const auto unchanged = ReplaceFile(target, [](std::optional<std::string>&) { return true; });
    EXPECT_EQ(unchanged.status, ReplaceStatus::Unchanged);
    EXPECT_TRUE(unchanged.Ok());
    // Returning false wins over the text already set: "never" must not reach the disk.
    const auto declined = ReplaceFile(target, [](std::optional<std::string>& t) {
        t = "never";
        return false;
    });
    EXPECT_EQ(declined.status, ReplaceStatus::Declined);
    EXPECT_FALSE(declined.Ok());
    EXPECT_EQ(ReadFile(target), "old");
}

// A file layer that fails one step, as a full disk or a crash would.
class FailingOps : public platform::CPosixFileOps {
public:
    enum class Step { WriteTemp, Rename };
    explicit FailingOps(Step s) : m_step(s) {}
    bool WriteTemp(const fs::path& t, const std::string& text, mode_t mode, fs::path& temp) override
    {
        if (m_step == Step::WriteTemp) {
            // errno carries the reason: the test expects the system's message for it in the
            // result's text.
            errno = ENOSPC;
            return false;
        }
        // With Step::Rename the temporary is really written here, so the failed rename leaves
        // something to clean up.
        return CPosixFileOps::WriteTemp(t, text, mode, temp);
    }
    bool Rename(const fs::path& from, const fs::path& to) override
    {
        if (m_step == Step::Rename) {
            errno = EXDEV;
            return false;
        }
        return CPosixFileOps::Rename(from, to);
    }

private:
    Step m_step;
};

TEST_F(ReplaceFileTest, AFailedStepLeavesTheOldFileAndNoTemporary)
{
    struct Case {
        FailingOps::Step step;
        ReplaceStatus status;
        const char* text;
    } cases[] = {
        {FailingOps::Step::WriteTemp, ReplaceStatus::NotWritten, "No space left on device"},
        {FailingOps::Step::Rename, ReplaceStatus::NotRenamed, "Invalid cross-device link"},
    };
    ASSERT_TRUE(ReplaceFile(target, std::string("old")).Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FailingOps ops(c.step);
        const auto r = ReplaceFile(target, std::string("new"), {}, &ops);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.Text(target).find(c.text), std::string::npos) << r.Text(target);
        EXPECT_EQ(ReadFile(target), "old");
        // In the rename case this shows that the temporary was removed after the failure.
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"state.bin", "state.bin.lock"}));
    }
}

TEST_F(ReplaceFileTest, LockFileIsNotFollowedThroughALink)
{
    // The link points at a name that does not exist. Opening the lock file through it with
    // creation would make "elsewhere", so its absence shows the link was not followed.
    fs::create_symlink(dir / "elsewhere", platform::LockFileOf(target));
    const auto r = ReplaceFile(target, std::string("new"));
    EXPECT_EQ(r.status, ReplaceStatus::NoLock);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ReplaceFileTest, LockFileTakenOnceAndGivenBackWithItsOwner)
{
    const fs::path file = dir / "claim.lock";
    CLockFile a, b;
    ASSERT_EQ(a.TryLock(file), CLockFile::Result::Acquired);
    EXPECT_EQ(a.TryLock(file), CLockFile::Result::Acquired); // already held by a
    EXPECT_EQ(b.TryLock(file), CLockFile::Result::HeldElsewhere);
    // Moving hands over the held lock without a gap: b is still refused afterwards, and gets the
    // lock once the new owner unlocks.
    CLockFile moved = std::move(a);
    EXPECT_FALSE(a.Held());
    EXPECT_TRUE(moved.Held());
    EXPECT_EQ(b.TryLock(file), CLockFile::Result::HeldElsewhere);
    moved.Unlock();
    EXPECT_EQ(b.TryLock(file), CLockFile::Result::Acquired);
}

} // namespace
