#pragma once

#include "ui/UiTypes.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui {

// Controls that are never addressed (labels, frames) share this id.
constexpr int IDC_STATIC = -1;

// Where a control sits: a cell of its container's grid (the dialog, or a group box that
// the control is placed in), the cells it spans, and a minimum width in characters.
struct LayoutHint {
    int row = 0;
    int col = 0;
    int colSpan = 1;
    int rowSpan = 1;
    int in = 0;        // id of the group box holding the control; 0 = the dialog itself
    int widthChars = 0;
    int heightLines = 0;
};

// Which way a control follows its resizable dialog: it keeps its top-left corner and grows
// by the change of the dialog's width (X) and/or height (Y).
enum Grow : unsigned {
    GrowNone = 0,
    GrowX = 1u << 0,
    GrowY = 1u << 1,
};

// A control's own font, in place of the dialog's. A fixed-pitch font whose face is missing
// falls back to the toolkit's fixed-pitch face.
struct ControlFont {
    std::string face;
    int pointSize = 0;
    bool fixedPitch = false;
    bool operator==(const ControlFont&) const = default;
};

// The template form of a control font: "Face",points[,fixed].
std::string ControlFontText(const ControlFont& f);

struct CControlTemplate {
    int id = IDC_STATIC;
    Kind kind = Kind::Static;
    std::string caption;
    unsigned style = StyleNone;
    int limit = 0;  // edits: text limit in characters, 0 = none
    int buddy = 0;  // up-down controls: id of the buddy edit
    int picture = 0; // pictures: the picture shown at first (0 = none)
    bool pictureOptional = false; // the picture may be left out of the installation
    unsigned grow = GrowNone;     // resizable dialogs only
    std::optional<ControlFont> font;
    LayoutHint layout;
};

struct DialogFont {
    std::string face = "MS Sans Serif";
    int pointSize = 8;
    bool operator==(const DialogFont&) const = default;
};

struct CDialogTemplate {
    int id = 0;
    std::string caption;
    DialogFont font;
    bool resizable = false; // a sizing border; controls with grow follow the window
    std::vector<CControlTemplate> controls;
    std::string source; // file it was read from, for messages

    const CControlTemplate* Find(int controlId) const;
};

class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one template file's text. Throws TemplateError naming the line on any fault:
// unknown kind or style, duplicate control id, grow= in a dialog that is not resizable, a control placed in something that is not
// an earlier group box, a buddy that is not an edit, a missing "dialog" line.
CDialogTemplate ParseDialogTemplate(const std::string& text, const std::string& source = "<text>");

// The folder holding the dialog templates: the environment variable KORVO_RESOURCES
// (its "dialogs" subfolder), otherwise the data folder of the running program's layout
// (the installation's share/korvotool, or the source tree's resources/ for a program run
// from its build folder; platform::CurrentInstallLayout).
std::string DialogTemplateDir();
void SetDialogTemplateDir(const std::string& dir); // "" returns to the default

// Every template of the folder by dialog id; throws TemplateError on a bad file or a
// dialog id used twice.
std::map<int, CDialogTemplate> LoadAllDialogTemplates(const std::string& dir);

// The template of a dialog id, as stored (own font). Throws TemplateError if none.
const CDialogTemplate& LoadDialogTemplate(int dialogId);

// The dialogs that are built with the localised dialog font instead of their own.
bool UsesLocalDialogFont(int dialogId);

// The template ready to build: as stored, with the font replaced by the localised dialog
// font for the dialogs that use it.
CDialogTemplate BuildDialogTemplate(int dialogId);

} // namespace ui
