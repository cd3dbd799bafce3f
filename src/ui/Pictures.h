#pragma once

#include "ui/DialogTemplate.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ui {

// The desktop's standard pictures, by the ids the tool's code names them with. A backend
// shows the desktop's own (a toolkit's standard message-box icons); no file ships for them.
constexpr int kPictureApplication = 32512;
constexpr int kPictureError = 32513;
constexpr int kPictureQuestion = 32514;
constexpr int kPictureWarning = 32515;
constexpr int kPictureInformation = 32516;
// Work still going on: a backend shows its toolkit's busy indicator (moving, where it can).
constexpr int kPictureBusy = 32650;
bool IsSystemPicture(int pictureId);

// The tool's own application icon.
constexpr int kPictureAppIcon = 128;

// The folder of the pictures that ship with the tool: beside the dialog templates
// (<resources>/pictures).
std::filesystem::path PictureDir();

// Whether a picture ships in dir: <id>.png or <id>.svg, or a system picture.
bool PictureShipped(int pictureId, const std::filesystem::path& dir);

// One line per picture that a template names and that does not ship in dir
// ("<template file>: control <id> names picture <n>, which is missing"). Pictures a template
// marks as optional (image?=) may be missing.
std::vector<std::string> MissingPictures(const std::map<int, CDialogTemplate>& templates,
                                         const std::filesystem::path& dir);

} // namespace ui
