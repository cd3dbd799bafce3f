/*
 * Works out where a program finds its data, pictures, configuration and access-code table from its
 * own path and the configured folders. ResolveInstallLayout first decides whether the program lies
 * in the build folder; if not, it places the installation's folders relative to the program as
 * they are configured relative to the bin folder. CurrentInstallLayout does this once for the
 * running program and keeps the result.
 */
#include "platform/InstallLayout.h"

#include "platform/ProgramPath.h"

#ifndef KORVO_INSTALL_BINDIR
#error "InstallLayout.cpp is compiled with the configured folders"
#endif

namespace platform {

namespace {

// folder's place as seen from the program's folder, when the program sits where the
// installation's bin folder is configured to be.
std::filesystem::path Relocated(const std::filesystem::path& programDir, const std::filesystem::path& configured,
                                const std::filesystem::path& binDir)
{
    // With the bin folder /usr/bin, /usr/share becomes ../share, so a program in /opt/x/bin gets
    // /opt/x/share. An empty result means that no relative path exists, and the configured folder
    // is used as it is.
    const std::filesystem::path relative = configured.lexically_relative(binDir);
    if (relative.empty())
        return configured;
    return (programDir / relative).lexically_normal();
}

std::filesystem::path WithoutTrailingSlash(std::filesystem::path p)
{
    p = p.lexically_normal();
    // "/usr/bin/" has no file name, and its parent path is "/usr/bin". The root folder is left
    // alone.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    return p;
}

} // namespace

InstallLayout ResolveInstallLayout(const std::filesystem::path& program, const BuildFolders& build)
{
    InstallLayout out;
    const std::filesystem::path binaryDir = WithoutTrailingSlash(build.binaryDir);
    out.buildTree = !program.empty() && IsInsideFolder(program.lexically_normal(), binaryDir);
    if (out.buildTree) {
        out.dataFolder = WithoutTrailingSlash(build.sourceDir) / "resources";
        out.drawnPictureFolder = binaryDir / "pictures";
        out.configurationFolder = WithoutTrailingSlash(build.installSysconfDir) / build.product;
        out.accessCodeTable = binaryDir / "access-codes";
        return out;
    }
    const std::filesystem::path binDir = WithoutTrailingSlash(build.installBinDir);
    // An unknown program path counts as a program in the configured bin folder, which leads to the
    // configured folders.
    const std::filesystem::path programDir =
        program.empty() ? binDir : program.lexically_normal().parent_path();
    out.dataFolder = Relocated(programDir, WithoutTrailingSlash(build.installDataDir), binDir) / build.product;
    out.drawnPictureFolder = out.dataFolder / "pictures";
    out.configurationFolder =
        Relocated(programDir, WithoutTrailingSlash(build.installSysconfDir), binDir) / build.product;
    out.accessCodeTable = out.configurationFolder / "access-codes";
    return out;
}

const BuildFolders& ThisBuildFolders()
{
    static const BuildFolders folders{KORVO_SOURCE_DIR,     KORVO_BINARY_DIR,          KORVO_INSTALL_BINDIR,
                                      KORVO_INSTALL_DATADIR, KORVO_INSTALL_SYSCONFDIR, KORVO_PRODUCT};
    return folders;
}

const InstallLayout& CurrentInstallLayout()
{
    static const InstallLayout layout = ResolveInstallLayout(CurrentProgramPath(), ThisBuildFolders());
    return layout;
}

} // namespace platform
