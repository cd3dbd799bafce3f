#pragma once

#include <filesystem>

namespace platform {

// Where the build put things: the source and build folders, and the installation's folders
// as configured (absolute: <prefix>/bin, <prefix>/share, the configuration folder).
struct BuildFolders {
    std::filesystem::path sourceDir;
    std::filesystem::path binaryDir;
    std::filesystem::path installBinDir;
    std::filesystem::path installDataDir;
    std::filesystem::path installSysconfDir;
    std::filesystem::path product; // the folder name below share/ and the configuration folder
};

// Where a program finds its data and its configuration.
//
// A program inside the build folder is run from its build tree: the templates and pictures
// are the source tree's resources/, the drawn pictures and the access-code table are the
// build folder's own, and the configuration is the installation's configured folder.
//
// Any other program is installed: its data and configuration lie at the configured places
// relative to its own folder (<prefix>/bin/../share/<product>, .../etc/<product>). For a
// program in <prefix>/bin these are exactly the configured folders; an installation tree
// unpacked elsewhere (a DESTDIR root, a copy) uses its own files and never the source tree.
struct InstallLayout {
    bool buildTree = false;
    std::filesystem::path dataFolder;          // templates (dialogs/), pictures (pictures/)
    std::filesystem::path drawnPictureFolder;  // the PNG sizes drawn from the SVG pictures
    std::filesystem::path configurationFolder; // key file, settings file, machine.ini
    std::filesystem::path accessCodeTable;
};

InstallLayout ResolveInstallLayout(const std::filesystem::path& program, const BuildFolders& build);

// The folders this build was configured with.
const BuildFolders& ThisBuildFolders();

// The layout of the running program (resolved once).
const InstallLayout& CurrentInstallLayout();

} // namespace platform
