/*
 * Checks appending to a log file on the real file system and the choice of the per-user data
 * folder from the environment. The append test works in a temporary folder that removes itself.
 * The folder test changes variables of the whole process, so it saves them first and puts them
 * back at its end.
 */
#include "platform/UserDataFolder.h"
#include "platform/WriteFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Folder {
    Folder()
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/korvo-append-XXXXXX";
        path = mkdtemp(pattern);
    }
    // remove_all deletes a symbolic link itself and does not go through it to the target.
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

std::string Read(const fs::path& f)
{
    std::ifstream in(f, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AppendToFileSynced, CreatesTheFolderAppendsAndNeverFollowsALink)
{
    Folder dir;
    const fs::path file = dir.path / "data" / "korvotool" / "units.log";
    ASSERT_TRUE(platform::AppendToFileSynced(file, "one\n").Ok());
    ASSERT_TRUE(platform::AppendToFileSynced(file, "two\n").Ok());
    EXPECT_EQ(Read(file), "one\ntwo\n");
    // The mask keeps the permission bits for owner, group and others; the new folder must be open
    // to its owner alone (0700).
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    const fs::path target = dir.path / "elsewhere";
    std::ofstream(target) << "kept";
    const fs::path link = dir.path / "link.log";
    fs::create_symlink(target, link);
    const auto r = platform::AppendToFileSynced(link, "x\n");
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.failed, platform::WriteFileResult::Step::Create);
    EXPECT_NE(r.Text(link).find("cannot create"), std::string::npos);
    EXPECT_EQ(Read(target), "kept");
}

TEST(UserDataFolder, FromXdgDataHomeElseHome)
{
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    // The values are copied because setenv and unsetenv may invalidate the pointers getenv
    // returned.
    const std::optional<std::string> savedData = oldData ? std::optional<std::string>(oldData) : std::nullopt;
    const std::optional<std::string> savedHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(platform::UserDataFolder(), fs::path("/srv/data/korvotool"));
    setenv("XDG_DATA_HOME", "relative/data", 1); // not absolute: ignored
    setenv("HOME", "/home/inspector", 1);
    EXPECT_EQ(platform::UserDataFolder(), fs::path("/home/inspector/.local/share/korvotool"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(platform::UserDataFolder(), fs::path("/home/inspector/.local/share/korvotool"));
    // No else is needed here: the variable was already unset above.
    if (savedData)
        setenv("XDG_DATA_HOME", savedData->c_str(), 1);
    if (savedHome)
        setenv("HOME", savedHome->c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
