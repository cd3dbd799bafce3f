/*
 * Tells which picture ids need a file and lists the template controls whose picture has none.
 * MissingPictures puts each required picture to PictureShipped, which accepts system pictures
 * before it looks at the disk.
 */
#include "ui/Pictures.h"

namespace ui {

bool IsSystemPicture(int pictureId)
{
    // The range test relies on the message icons and the application picture having consecutive
    // ids, 32512 to 32516; the busy picture stands apart.
    return (pictureId >= kPictureApplication && pictureId <= kPictureInformation) || pictureId == kPictureBusy;
}

std::filesystem::path PictureDir()
{
    return std::filesystem::path(DialogTemplateDir()).parent_path() / "pictures";
}

bool PictureShipped(int pictureId, const std::filesystem::path& dir)
{
    if (IsSystemPicture(pictureId))
        return true;
    // With an error code, a failed lookup counts as a missing file instead of throwing.
    std::error_code ec;
    for (const char* ext : {".png", ".svg"})
        if (std::filesystem::is_regular_file(dir / (std::to_string(pictureId) + ext), ec))
            return true;
    return false;
}

std::vector<std::string> MissingPictures(const std::map<int, CDialogTemplate>& templates,
                                         const std::filesystem::path& dir)
{
    std::vector<std::string> out;
    for (const auto& [id, t] : templates)
        for (const auto& c : t.controls)
            if (c.picture != 0 && !c.pictureOptional && !PictureShipped(c.picture, dir))
                out.push_back(t.source + ": control " + std::to_string(c.id) + " names picture " +
                              std::to_string(c.picture) + ", which is missing from " + dir.string());
    return out;
}

} // namespace ui
