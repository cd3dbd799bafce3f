/*
 * Runs EnsureWritableFolder over an existing folder, a missing nested path, a regular file and a
 * path below that file. The first two must succeed and be directories afterwards; the others must
 * be refused with a reason.
 */
#include "platform/WritableFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(WritableFolder, UsableFoldersAreCreatedOrAccepted)
{
    std::string tmpl = ::testing::TempDir() + "writablefolder-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path base = tmpl;
    fs::create_directory(base / "folder");
    std::ofstream(base / "file") << "x";

    struct Case {
        fs::path dir;
        bool usable;
        const char* why; // part of the reason when refused
    };
    // new/nested needs two levels created in one call, as new does not exist either.
    const Case cases[] = {
        {base / "folder", true, ""},
        {base / "new" / "nested", true, ""},
        {base / "file", false, "not a folder"},
        {base / "file" / "below", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.string());
        std::string why;
        EXPECT_EQ(platform::EnsureWritableFolder(c.dir, why), c.usable);
        EXPECT_EQ(why.empty(), c.usable) << why;
        // Matches a fragment only, so the rest of the wording may change.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        if (c.usable) {
            EXPECT_TRUE(fs::is_directory(c.dir));
        }
    }
    fs::remove_all(base);
}

} // namespace
