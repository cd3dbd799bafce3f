/*
 * Finds controls in the active dialog by number or caption and performs user actions on them
 * through the window manager's backend. An action looks up its target, checks that it can be used
 * and is of the right kind, and only then calls the backend; a refusal comes back as a message and
 * nothing has been done. No state is kept between calls, so each one starts from whatever dialog
 * is active at that moment. Reading and dumping take what the backend shows, and add fields such
 * as fonts and graph points from the control itself.
 */
#include "ui/Automation.h"

#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <cstdio>
#include <cstdlib>

namespace ui::automation {

namespace {

IBackend& Be() { return CWindowManager::Get().Backend(); }

// Accepts a string only if all of it is a number, and leaves out untouched otherwise. Base 0 lets
// the prefix choose the base: "101" and "0x65" both give 101, while "010" gives 8.
bool ParseInt(const std::string& s, int& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    // Leftover characters mean this is not a number, so "3 copies" is treated as text by the
    // callers.
    if (*end != 0)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Drops the mnemonic marks: "&Open" becomes "Open" and "Save && Exit" becomes "Save & Exit". An
// '&' at the very end has nothing to mark and is kept.
std::string StripMnemonic(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            out += s[++i]; // "&&" is a literal '&'
            continue;
        }
        out += s[i];
    }
    return out;
}

// Searches depth first and returns the first match: the dialog's own controls win over those of
// its children, and among equals the earlier one wins. The returned Target names the dialog that
// holds the control, which the backend calls need.
Target FindIn(CDialog& dlg, const std::string& what, bool byId, int id)
{
    for (const auto& c : dlg.Controls()) {
        // Controls without text are skipped, so an empty search string finds nothing by caption.
        // The raw caption is compared too, so "&Open" and "Open" both match.
        if (byId ? c->Id() == id
                 : !c->Text().empty() && (c->Text() == what || StripMnemonic(c->Text()) == what))
            return {&dlg, c.get()};
    }
    // Hidden children are passed over, so a control on a page that is not showing is not found. A
    // hidden control in a visible dialog is found, and Usable reports it.
    for (CDialog* child : dlg.Children())
        if (child->WindowVisible())
            if (Target t = FindIn(*child, what, byId, id); t.ctl)
                return t;
    return {};
}

// Keeps a text on one line inside quotes in the dump. The '\r' of a "\r\n" pair is dropped, so
// both line ending styles print as \n.
std::string Escape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Gives one '*' per character rather than per byte. UTF-8 continuation bytes have the form
// 10xxxxxx and are not counted, so a two-byte letter such as C3 A9 yields a single star.
std::string Mask(const CControl& c, const std::string& text)
{
    if (c.GetKind() != Kind::Edit || !c.HasStyle(StylePassword))
        return text;
    std::string out;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            out += '*';
    return out;
}

// Returns "" if the control can take a user action, else the reason. A missing control is ruled
// out first because the later checks dereference the target.
std::string Usable(const Target& t, const std::string& target)
{
    if (!t.ctl)
        return Active() ? "no control \"" + target + "\" in " + Active()->Describe() : "no dialog is open";
    if (!t.ctl->Visible())
        return "control \"" + target + "\" is hidden";
    // A control counts as disabled too when the window that owns it is disabled, for instance
    // while that window is blocked.
    if (!t.ctl->Enabled() || !t.dlg->WindowEnabled())
        return "control \"" + target + "\" is disabled";
    return {};
}

// What a control of this kind shows besides its text: a position in its range, a picture,
// a selection, and a list view's rows on lines of their own.
std::string KindFields(Kind kind, const ControlSnapshot& s)
{
    switch (kind) {
    case Kind::Progress:
    case Kind::TrackBar:
    case Kind::ScrollBar:
        return " pos=" + std::to_string(s.pos) + " range=" + std::to_string(s.min) + ".." + std::to_string(s.max);
    case Kind::Picture: return " picture=" + std::to_string(s.picture);
    case Kind::Preview:
        return " image=" + std::to_string(s.imageWidth) + "x" + std::to_string(s.imageHeight) +
               " zoom=" + std::to_string(s.zoom) + " scroll=" + std::to_string(s.scrollX) + "," +
               std::to_string(s.scrollY);
    case Kind::Combo:
    case Kind::ComboEx: return " selected=" + std::to_string(s.selected);
    case Kind::ListView: {
        std::string out = " selected=" + std::to_string(s.selected) + " rows=" + std::to_string(s.rows.size());
        for (const auto& row : s.rows) {
            out += "\n  row";
            for (const auto& cell : row)
                out += " \"" + Escape(cell) + "\"";
        }
        return out;
    }
    default: return {};
    }
}

// A control's own font and its following of the window, when it has them.
std::string LayoutFields(const CControl& c)
{
    std::string out;
    if (const unsigned g = c.GrowFlags(); g != GrowNone)
        out += std::string(" grow=") + ((g & GrowX) ? "x" : "") + ((g & GrowY) ? "y" : "");
    if (c.Font())
        out += " font=" + ControlFontText(*c.Font());
    return out;
}

// A graph's numbers: its range, then each curve's points, oldest first.
std::string GraphFields(const CControl& c)
{
    if (c.GetKind() != Kind::Graph)
        return {};
    const GraphData& g = c.Graph();
    auto number = [](double v) {
        char t[32];
        // %g prints at most six significant digits and no trailing zeros, so 40.0 becomes "40"; 32
        // bytes are ample for that.
        std::snprintf(t, sizeof t, "%g", v);
        return std::string(t);
    };
    std::string out = " range=" + number(g.minValue) + ".." + number(g.maxValue) +
                      " curves=" + std::to_string(g.curves.size());
    for (const auto& curve : g.curves) {
        out += "\n  curve";
        for (double v : curve)
            out += " " + number(v);
    }
    return out;
}

// Writes one dialog and then, by recursion, its visible children, appending to the same string.
// Texts and flags come from the backend's snapshot, while the layout and graph fields come from
// the control.
void DumpInto(CDialog& dlg, const char* what, std::string& out)
{
    out += std::string(what) + " \"" + Escape(dlg.Caption()) + "\"";
    if (dlg.Resizable())
        out += " resizable size=" + std::to_string(dlg.ClientWidth()) + "x" + std::to_string(dlg.ClientHeight());
    out += "\n";
    for (const auto& c : dlg.Controls()) {
        const ControlSnapshot s = Be().Read(dlg, *c);
        // Masking comes before escaping; the other way round, an escaped quote in a password would
        // add a star.
        out += std::to_string(c->Id()) + " " + KindName(c->GetKind()) + " \"" +
               Escape(Mask(*c, s.text)) + "\" visible=" + (s.visible ? "1" : "0") +
               " enabled=" + (s.enabled ? "1" : "0") + " checked=" + std::to_string(s.checked) +
               LayoutFields(*c) + KindFields(c->GetKind(), s) + GraphFields(*c) + "\n";
    }
    for (CDialog* child : dlg.Children())
        if (child->WindowVisible())
            DumpInto(*child, "child", out);
}

} // namespace

CDialog* Active()
{
    return CWindowManager::Get().ActiveDialog();
}

// A target that parses as a number is looked up by id alone, so a button captioned "5" cannot be
// reached by its caption. With no active dialog the Target is empty.
Target Find(const std::string& idOrCaption)
{
    CDialog* dlg = Active();
    if (!dlg)
        return {};
    int id = 0;
    const bool byId = ParseInt(idOrCaption, id);
    return FindIn(*dlg, idOrCaption, byId, id);
}

std::string Click(const std::string& target)
{
    Target t = Find(target);
    if (auto e = Usable(t, target); !e.empty())
        return e;
    Be().Click(*t.dlg, *t.ctl);
    return {};
}

std::string Type(const std::string& target, const std::string& text)
{
    Target t = Find(target);
    if (auto e = Usable(t, target); !e.empty())
        return e;
    if (t.ctl->GetKind() != Kind::Edit || t.ctl->HasStyle(StyleReadOnly))
        return "control \"" + target + "\" is not an editable edit field";
    Be().Type(*t.dlg, *t.ctl, text);
    return {};
}

// An item that parses as a number is taken as a zero-based index, even if some entry has that
// number as its text. Otherwise the first entry with exactly this text is chosen.
std::string Select(const std::string& target, const std::string& item)
{
    Target t = Find(target);
    if (auto e = Usable(t, target); !e.empty())
        return e;
    const Kind k = t.ctl->GetKind();
    if (k != Kind::Combo && k != Kind::ComboEx && k != Kind::ListView)
        return "control \"" + target + "\" is not a list";
    // List views keep rows and combo boxes keep items, so the count and the texts come from
    // different places.
    const int count = k == Kind::ListView ? static_cast<int>(t.ctl->Rows().size()) : t.ctl->Count();
    int index = -1;
    if (!ParseInt(item, index)) {
        index = -1;
        for (int i = 0; i < count && index < 0; ++i)
            if ((k == Kind::ListView ? t.ctl->GetItemText(i, 0) : t.ctl->Items()[static_cast<size_t>(i)]) == item)
                index = i;
    }
    // Catches a text that was not found (-1) as well as a number out of range: with three items, 0
    // to 2 pass and 3 is refused.
    if (index < 0 || index >= count)
        return "control \"" + target + "\" has no item \"" + item + "\"";
    Be().Select(*t.dlg, *t.ctl, index);
    return {};
}

std::string Check(const std::string& target, bool on)
{
    Target t = Find(target);
    if (auto e = Usable(t, target); !e.empty())
        return e;
    if (t.ctl->GetKind() != Kind::Check && t.ctl->GetKind() != Kind::Radio)
        return "control \"" + target + "\" is not a check box or radio button";
    // A user cannot clear a selected radio button by clicking it. Asking for "off" on one that is
    // already clear is let through.
    if (t.ctl->GetKind() == Kind::Radio && !on && t.ctl->Check())
        return "radio button \"" + target + "\" is cleared by choosing another one";
    Be().SetChecked(*t.dlg, *t.ctl, on);
    return {};
}

std::string Scroll(const std::string& target, ScrollCode code, int pos)
{
    Target t = Find(target);
    if (auto e = Usable(t, target); !e.empty())
        return e;
    if (t.ctl->GetKind() != Kind::TrackBar && t.ctl->GetKind() != Kind::ScrollBar)
        return "control \"" + target + "\" is not a track bar or scroll bar";
    Be().Scroll(*t.dlg, *t.ctl, code, pos);
    return {};
}

std::string Spin(const std::string& target, int delta)
{
    Target t = Find(target);
    if (auto e = Usable(t, target); !e.empty())
        return e;
    if (t.ctl->GetKind() != Kind::Spin)
        return "control \"" + target + "\" is not an up-down control";
    // Only the sign counts: a delta of 5 presses the up arrow once.
    Be().Spin(*t.dlg, *t.ctl, delta > 0 ? 1 : -1);
    return {};
}

std::string PressKey(Key key, const std::string& focus)
{
    CDialog* dlg = Active();
    if (!dlg)
        return "no dialog is open";
    // Stays 0 when the caller names no control to focus.
    int focusId = 0;
    if (!focus.empty()) {
        Target t = Find(focus);
        // Only existence is checked here; visibility and the enabled state are not.
        if (!t.ctl)
            return "no control \"" + focus + "\" in " + dlg->Describe();
        focusId = t.ctl->Id();
    }
    Be().PressKey(*dlg, key, focusId);
    return {};
}

std::string CloseWindow()
{
    CDialog* dlg = Active();
    if (!dlg)
        return "no dialog is open";
    Be().Close(*dlg);
    return {};
}

std::string Resize(int width, int height)
{
    CDialog* dlg = Active();
    if (!dlg)
        return "no dialog is open";
    if (!dlg->Resizable())
        return dlg->Describe() + " has no sizing border";
    if (width <= 0 || height <= 0)
        return "a window size must be positive";
    Be().Resize(*dlg, width, height);
    return {};
}

// With no dialog active the cast yields null as well, and the message then leaves out the
// description.
std::string Answer(int button, const std::string* expectedText)
{
    auto* box = dynamic_cast<CMessageBoxDlg*>(Active());
    if (!box)
        return Active() ? "no message box is open; the active one is " + Active()->Describe()
                        : "no message box is open";
    // Compared before the button is pressed, so a box with an unexpected text stays open.
    if (expectedText && *expectedText != box->Text())
        return "message box: expected \"" + *expectedText + "\", found \"" + box->Text() + "\"";
    CControl* b = box->FindControl(button);
    if (!b)
        return "message box \"" + box->Text() + "\" has no button " + std::to_string(button);
    Be().Click(*box, *b);
    return {};
}

// Usable is not called, so hidden and disabled controls can be read too. On failure text keeps its
// old value.
std::string Read(const std::string& target, std::string& text, bool masked)
{
    Target t = Find(target);
    if (!t.ctl)
        return Active() ? "no control \"" + target + "\" in " + Active()->Describe() : "no dialog is open";
    text = Be().Read(*t.dlg, *t.ctl).text;
    if (masked)
        text = Mask(*t.ctl, text);
    return {};
}

std::string Dump(CDialog& dlg)
{
    std::string out;
    DumpInto(dlg, "dialog", out);
    return out;
}

} // namespace ui::automation
