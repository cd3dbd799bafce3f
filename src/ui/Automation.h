#pragma once

#include "ui/Dialog.h"
#include "ui/UiTypes.h"

#include <string>

// Drives the open dialogs the way a user would, through the backend (so a toolkit backend
// goes through its real widgets). Used by the script runner and by tests. Every function
// works on the active (innermost modal) dialog and returns "" on success or what went wrong.
namespace ui::automation {

struct Target {
    CDialog* dlg = nullptr;  // the dialog that owns the control (a sheet's page, a child)
    CControl* ctl = nullptr;
};

CDialog* Active();

// A control of the active dialog or of its visible hosted child dialogs: by number (id),
// otherwise by caption (the '&' of a mnemonic ignored).
Target Find(const std::string& idOrCaption);

std::string Click(const std::string& target);
std::string Type(const std::string& target, const std::string& text);
// index (a number) or the item's text (list views: the first column).
std::string Select(const std::string& target, const std::string& item);
std::string Check(const std::string& target, bool on);
std::string PressKey(Key key, const std::string& focus = "");
// Moves a track bar or scroll bar by one of its requests (pos: for the thumb requests).
std::string Scroll(const std::string& target, ScrollCode code, int pos = 0);
// Presses an up-down control's up (delta > 0) or down arrow.
std::string Spin(const std::string& target, int delta);
// Closes the active dialog with its close box, as the window manager would.
std::string CloseWindow();
// Drags the active dialog's sizing border to this client size; refused for a dialog
// without one.
std::string Resize(int width, int height);
// Answers the message box on top: IDOK, IDCANCEL, IDYES or IDNO; with an expected text,
// the box must show exactly it.
std::string Answer(int button, const std::string* expectedText = nullptr);
// The control's text as the backend shows it (password edits masked).
std::string Read(const std::string& target, std::string& text, bool masked = true);

// The dialog as the backend shows it: the caption line, then one line per control
// (id, kind, text, visible, enabled, checked), then the visible hosted child dialogs.
// A resizable dialog's line adds "resizable size=<w>x<h>"; a control that follows the size
// adds "grow=x|y|xy", one with its own font "font=\"face\",<points>[,fixed]".
std::string Dump(CDialog& dlg);

} // namespace ui::automation
