/*
 * Tries a lock that is known by its name and kept as a file in a given folder. Several lock
 * objects in one process compete for the same name, then the file left behind is examined. Further
 * tests cover the turning of names into file names and the cases where no lock file can be opened.
 */
#include "platform/NamedLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using platform::CNamedLock;

namespace {

class NamedLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "namedlock-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

} // namespace

TEST_F(NamedLockTest, OneHolderPerNameUntilReleased)
{
    const std::string name = "ZAM_MUTEX_QF-7410A-Norvane QF-7410A";
    // Both objects live in one process, so the lock must belong to the object; a classic fcntl
    // record lock belongs to the process and would let the second one in.
    CNamedLock first(name, dir), second(name, dir), other("ZAM_MUTEX_QF-M845-Norvane QF-M845", dir);
    EXPECT_EQ(first.TryAcquire(), CNamedLock::Result::Acquired);
    EXPECT_EQ(first.TryAcquire(), CNamedLock::Result::Acquired); // already held
    EXPECT_EQ(second.TryAcquire(), CNamedLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(other.TryAcquire(), CNamedLock::Result::Acquired);
    first.Release();
    EXPECT_EQ(second.TryAcquire(), CNamedLock::Result::Acquired);
    {
        CNamedLock third(name, dir);
        EXPECT_EQ(third.TryAcquire(), CNamedLock::Result::HeldElsewhere);
    }
    second.Release();
    // The file stays for the next holder, private to the user.
    struct stat st{};
    ASSERT_EQ(::stat(second.File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NamedLockTest, NamesBecomeSafeFileNames)
{
    // Separators and wildcards each become one underscore, while dots and spaces stay, so
    // "../../etc/x" can no longer leave the folder.
    const std::pair<std::string, std::string> cases[] = {
        {"ZAM_MUTEX_QF-M845-Norvane QF-M845", "ZAM_MUTEX_QF-M845-Norvane QF-M845.lock"},
        {"../../etc/x", ".._.._etc_x.lock"},
        {"a\\b:c*?", "a_b_c__.lock"},
        {"", ".lock"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(CNamedLock::FileNameFor(name), file) << name;
    EXPECT_EQ(CNamedLock("../x", dir).File(), dir / ".._x.lock");
}

TEST_F(NamedLockTest, FailsWithoutAFolderOrThroughALink)
{
    CNamedLock missing("name", dir / "absent");
    EXPECT_EQ(missing.TryAcquire(), CNamedLock::Result::Failed);
    // The link's target does not exist: an open that followed the link could create it, which the
    // last check rules out.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "linked.lock");
    CNamedLock linked("linked", dir);
    EXPECT_EQ(linked.TryAcquire(), CNamedLock::Result::Failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}
