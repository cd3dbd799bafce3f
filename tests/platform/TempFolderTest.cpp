/*
 * Exercises two functions that deal with private temporary folders. The first test lays out an
 * absent name, a 0700 folder, a 0750 folder, a symlink and a plain file, and expects only the
 * first two to be accepted. The second changes the process-wide TMPDIR variable and puts it back
 * before its last checks.
 */
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(TempFolder, PrivateFolderIsCreatedOrChecked)
{
    std::string tmpl = ::testing::TempDir() + "tempfolder-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path base = tmpl;
    ::mkdir((base / "open").c_str(), 0700);
    ::chmod((base / "open").c_str(), 0750);
    ::mkdir((base / "private").c_str(), 0700);
    fs::create_directory_symlink(base / "private", base / "link");
    std::ofstream(base / "file") << "x";

    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {{"absent", true}, {"private", true}, {"open", false}, {"link", false}, {"file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(platform::EnsurePrivateFolder(base / c.name, why), c.accepted);
        // A reason is filled in exactly when the folder is refused.
        EXPECT_EQ(why.empty(), c.accepted);
    }
    struct stat st{};
    ASSERT_EQ(::lstat((base / "absent").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove_all(base);
}

TEST(TempFolder, TmpdirWinsElseProductFolderOfTheUser)
{
    const char* old = std::getenv("TMPDIR");
    // Copied, since the setenv below may invalidate the pointer from getenv; old afterwards only
    // tells whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/some/where", 1);
    EXPECT_EQ(platform::PrivateTempFolder(), fs::path("/some/where"));
    ::unsetenv("TMPDIR");
    const fs::path dir = platform::PrivateTempFolder();
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_EQ(dir, fs::path("/tmp/korvotool-" + std::to_string(::geteuid())));
    struct stat st{};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
