#pragma once

#include "ui/UiTypes.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class CDialog;
class CControl;

// What a backend shows of one control, as dumps print it.
struct ControlSnapshot {
    std::string text;
    bool visible = true;
    bool enabled = true;
    int checked = 0;
    // Progress bars, track bars and scroll bars: position and range.
    int pos = 0, min = 0, max = 0;
    // Pictures: the picture id shown (0: none).
    int picture = 0;
    // Combo boxes: the selected item; list views: the selected row (-1: none).
    int selected = -1;
    // List views: the cells of every row.
    std::vector<std::vector<std::string>> rows;
    // Preview areas: the image's size, the zoom level and the scroll positions.
    int imageWidth = 0, imageHeight = 0, zoom = 0, scrollX = 0, scrollY = 0;
};

// One pattern of a file dialog's filter, e.g. {"Firmware (*.mot)", {"*.mot"}}.
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string initialPath;
    std::string defaultExt; // without the dot
    std::vector<FileFilter> filters;
};

// The toolkit side of the framework. The core keeps every control's state and runs the
// modal loops; a backend shows the dialogs, turns the user's actions into the CDialog
// Input* calls, and reports what it shows.
class IBackend {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~IBackend() = default;

    virtual std::string Name() const = 0;
    // False for a backend that no user sits at: there a dialog that would wait for input
    // with nothing to drive it is a failure.
    virtual bool Interactive() const = 0;

    virtual void CreateView(CDialog& dlg) = 0; // child dialogs go into their host frame
    virtual void ShowView(CDialog& dlg) = 0;
    virtual void DestroyView(CDialog& dlg) = 0;
    virtual void UpdateControl(CDialog& dlg, CControl& c) = 0;
    virtual void UpdateWindow(CDialog& dlg) = 0; // caption, enabled state, icon

    // Handles the toolkit's pending events without blocking.
    virtual void ProcessEvents() = 0;
    // Nothing is pending and no driver runs: block until an event, a Wake or the deadline.
    virtual void WaitForEvents(TimePoint deadline) = 0;
    // Any thread: a posted message or request waits for the GUI thread.
    virtual void Wake() = 0;

    // The user's actions, performed the way the toolkit performs them.
    virtual void Click(CDialog& dlg, CControl& c) = 0;
    virtual void Type(CDialog& dlg, CControl& c, const std::string& text) = 0;
    virtual void Select(CDialog& dlg, CControl& c, int index) = 0;
    virtual void SetChecked(CDialog& dlg, CControl& c, bool on) = 0;
    virtual void PressKey(CDialog& dlg, Key key, int focusId) = 0;
    // A track bar or scroll bar moved by one of its requests (pos: the thumb's position for
    // the thumb requests); an up-down control's arrow (delta +1 up, -1 down).
    virtual void Scroll(CDialog& dlg, CControl& c, ScrollCode code, int pos) = 0;
    virtual void Spin(CDialog& dlg, CControl& c, int delta) = 0;
    // The window's close box (or the window manager closing it).
    virtual void Close(CDialog& dlg) = 0;
    // The user drags a resizable window's border until its client area has this size.
    virtual void Resize(CDialog& dlg, int width, int height) = 0;

    virtual ControlSnapshot Read(CDialog& dlg, const CControl& c) = 0;

    // Returns the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> FileDialog(const FileDialogRequest& req) = 0;

    // Writes a PNG of the dialog; false with a reason when the backend cannot.
    virtual bool Screenshot(CDialog& dlg, const std::string& path, std::string& error) = 0;
};

// Drives the dialogs without a user: the modal loops call Step whenever nothing is
// pending. The script runner and test step lists are drivers.
class IDriver {
public:
    virtual ~IDriver() = default;
    // Performs the next step (it may open, answer or end dialogs). False when there is none.
    virtual bool Step() = 0;
    // A file dialog opened: the driver's answer, or a failure when it has none.
    virtual std::optional<std::string> AnswerFileDialog(const FileDialogRequest& req) = 0;
};

} // namespace ui
