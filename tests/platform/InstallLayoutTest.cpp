/*
 * Checks how a program's own path and the folders fixed at build time become the places for data,
 * drawn pictures, configuration and the access code table. The first test passes literal paths
 * through ResolveInstallLayout and compares five results per row; it creates none of the folders
 * it names. The second asks CurrentInstallLayout about the running test program and does look at
 * the disk.
 */
#include "platform/InstallLayout.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The last name is appended to the data and configuration folders: /usr/share and korvotool give
// /usr/share/korvotool.
const platform::BuildFolders kUsr{"/src/korvotool", "/src/korvotool/build-release", "/usr/bin", "/usr/share", "/etc",
                                  "korvotool"};
// Programs and configuration meet only at the root here: from /tmp/r/opt/korvo/bin the way leads
// three levels up to /tmp/r, then down to etc/opt/korvo.
const platform::BuildFolders kOpt{"/src/korvotool", "/src/korvotool/build", "/opt/korvo/bin", "/opt/korvo/share",
                                  "/etc/opt/korvo", "korvotool"};

// Where each program finds its files: the build tree's own for a program in the build folder,
// else the installation's folders seen from the program's own folder.
TEST(InstallLayout, DataAndConfigurationFollowWhereTheProgramIs)
{
    struct Case {
        const char* what;
        const platform::BuildFolders& build;
        fs::path program;
        bool buildTree;
        // Installed, the pictures lie below the data and the table below the configuration. In the
        // build tree they part: data comes from the source tree, pictures and table from the build
        // folder, and the configuration stays in /etc.
        fs::path data, drawn, configuration, table;
    } cases[] = {
        {"installed in /usr", kUsr, "/usr/bin/korvotool", false, "/usr/share/korvotool",
         "/usr/share/korvotool/pictures", "/etc/korvotool", "/etc/korvotool/access-codes"},
        {"a DESTDIR root", kUsr, "/tmp/root/usr/bin/korvotool", false, "/tmp/root/usr/share/korvotool",
         "/tmp/root/usr/share/korvotool/pictures", "/tmp/root/etc/korvotool", "/tmp/root/etc/korvotool/access-codes"},
        {"the build folder", kUsr, "/src/korvotool/build-release/src/korvotool", true, "/src/korvotool/resources",
         "/src/korvotool/build-release/pictures", "/etc/korvotool", "/src/korvotool/build-release/access-codes"},
        {"a folder whose name only starts like the build folder's", kUsr, "/src/korvotool/build-release2/usr/bin/k",
         false, "/src/korvotool/build-release2/usr/share/korvotool", "/src/korvotool/build-release2/usr/share/korvotool/pictures",
         "/src/korvotool/build-release2/etc/korvotool", "/src/korvotool/build-release2/etc/korvotool/access-codes"},
        {"the source tree outside the build folder", kUsr, "/src/korvotool/usr/bin/korvotool", false,
         "/src/korvotool/usr/share/korvotool", "/src/korvotool/usr/share/korvotool/pictures",
         "/src/korvotool/etc/korvotool", "/src/korvotool/etc/korvotool/access-codes"},
        {"installed in /opt", kOpt, "/opt/korvo/bin/korvotool", false, "/opt/korvo/share/korvotool",
         "/opt/korvo/share/korvotool/pictures", "/etc/opt/korvo/korvotool", "/etc/opt/korvo/korvotool/access-codes"},
        {"/opt in a DESTDIR root", kOpt, "/tmp/r/opt/korvo/bin/korvotool", false, "/tmp/r/opt/korvo/share/korvotool",
         "/tmp/r/opt/korvo/share/korvotool/pictures", "/tmp/r/etc/opt/korvo/korvotool",
         "/tmp/r/etc/opt/korvo/korvotool/access-codes"},
        {"no program path", kUsr, "", false, "/usr/share/korvotool", "/usr/share/korvotool/pictures",
         "/etc/korvotool", "/etc/korvotool/access-codes"},
    };
    for (const Case& c : cases) {
        // The build-release2 row needs a comparison by whole folder names, since a plain text
        // prefix would match. An empty program path gives the installed folders unchanged.
        const platform::InstallLayout layout = platform::ResolveInstallLayout(c.program, c.build);
        EXPECT_EQ(layout.buildTree, c.buildTree) << c.what;
        EXPECT_EQ(layout.dataFolder, c.data) << c.what;
        EXPECT_EQ(layout.drawnPictureFolder, c.drawn) << c.what;
        EXPECT_EQ(layout.configurationFolder, c.configuration) << c.what;
        EXPECT_EQ(layout.accessCodeTable, c.table) << c.what;
    }
}

// The test itself runs from the build folder, so it finds the source tree's resources.
TEST(InstallLayout, ThisTestRunsFromItsBuildTree)
{
    const platform::InstallLayout& layout = platform::CurrentInstallLayout();
    EXPECT_TRUE(layout.buildTree);
    EXPECT_EQ(layout.dataFolder, fs::path(KORVO_SOURCE_DIR) / "resources");
    // Equal paths alone would not show that the folder exists.
    EXPECT_TRUE(fs::is_directory(layout.dataFolder / "dialogs"));
}

} // namespace
