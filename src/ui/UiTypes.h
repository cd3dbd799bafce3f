#pragma once

#include <cstdint>
#include <string>

// Identifiers, codes and flags shared by the dialog framework, its backends and the dialogs.
// The numeric values follow the conventions the tool's dialog code was written against
// (IDOK = 1, notification codes, wizard button ids), so that code keeps its meaning.
namespace ui {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Command and dialog result ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// The result of a modal loop that was aborted (script failure, unanswered message box).
constexpr int kAbortedResult = -1;

// Private message ranges.
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_APP = 0x8000;

// Notification codes of OnCommand.
enum NotifyCode : int {
    BN_CLICKED = 0,
    ACCEL_COMMAND = 1, // sent by an accelerator key
    CBN_SELCHANGE = 1,
    CBN_SELENDOK = 9,
    EN_CHANGE = 0x0300, // text changed
    EN_UPDATE = 0x0400, // text about to be shown after a change
};

enum class Kind {
    Button,    // push button
    Check,     // check box (push-like with the PushLike style)
    Radio,     // radio button; a group runs until the next control with the Group style
    Edit,
    Static,
    GroupBox,
    ListView,  // report style: columns and rows
    Combo,     // drop-down list
    ComboEx,   // drop-down list whose items carry a picture of an image list
    TrackBar,
    Spin,      // up-down control with a buddy edit
    ScrollBar,
    Progress,
    Picture,   // a bitmap or icon, by picture id
    Graph,     // custom painted: up to three curves over a value range
    Preview,   // custom painted: image with zoom and scrolling
    BigText,   // custom painted: large text
    Frame,     // hosts a child dialog
};

const char* KindName(Kind k);
bool KindFromName(const std::string& name, Kind& out);

// Style flags of a control template.
enum Style : unsigned {
    StyleNone = 0,
    StyleHidden = 1u << 0,
    StyleDisabled = 1u << 1,
    StyleDefault = 1u << 2,   // the default push button
    StyleLeft = 1u << 3,
    StyleCenter = 1u << 4,
    StyleRight = 1u << 5,
    StylePassword = 1u << 6,
    StyleReadOnly = 1u << 7,
    StyleNumber = 1u << 8,
    StyleMultiLine = 1u << 9,
    StyleVScroll = 1u << 10,
    StyleHScroll = 1u << 11,
    StyleGroup = 1u << 12,    // starts a radio group
    StylePushLike = 1u << 13,
    StyleChecked = 1u << 14,
    StyleVertical = 1u << 15, // track bars and scroll bars
};

bool StyleFromName(const std::string& name, unsigned& out);
std::string StyleNames(unsigned style);

enum class Key { F1, Enter, Escape };
bool KeyFromName(const std::string& name, Key& out);

// Scroll and track bar notifications (the codes of the horizontal/vertical scroll message).
enum class ScrollCode : int {
    LineUp = 0,
    LineDown = 1,
    PageUp = 2,
    PageDown = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Top = 6,
    Bottom = 7,
    EndScroll = 8,
};

// Notifications of OnNotify.
enum class NotifyKind {
    ListItemChanged, // row selection of a list view changed; row = new row
    ListDblClick,
    SpinDelta,       // up-down about to move: pos, delta; a handler may change delta or cancel
};

struct CNotify {
    int id = 0;
    NotifyKind kind = NotifyKind::ListItemChanged;
    int row = -1;
    int pos = 0;
    int delta = 0;
    bool cancel = false;
};

// Wizard buttons of a property sheet.
enum WizardButtons : unsigned {
    PSWIZB_BACK = 1,
    PSWIZB_NEXT = 2,
    PSWIZB_FINISH = 4,
    PSWIZB_DISABLEDFINISH = 8,
};
constexpr int ID_WIZBACK = 0x3023;
constexpr int ID_WIZNEXT = 0x3024;
constexpr int ID_WIZFINISH = 0x3025;

// Message box flags.
enum MessageBoxType : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_TOPMOST = 0x40000,
};

} // namespace ui
