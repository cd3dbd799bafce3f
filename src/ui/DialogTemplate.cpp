/*
 * Reads dialog templates from text files and hands them out by dialog id. The first request parses
 * every .dlg file of the template folder into a cache shared by the process, and later requests
 * are map lookups under a mutex. Parsing is a single pass: Tokens cuts a line into words,
 * ParseDialogTemplate interprets them in order, and the first error throws a TemplateError with
 * source and line, so no half-read template gets out. BuildDialogTemplate sits on top, returning a
 * copy that may carry the localised font.
 */
#include "ui/DialogTemplate.h"

#include "platform/InstallLayout.h"
#include "ui/Localise.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace ui {

namespace {

struct Names {
    const char* name;
    unsigned value;
};

// Read in both directions, by KindName and KindFromName. A Kind without an entry prints as "?" and
// cannot be written in a template.
constexpr std::pair<Kind, const char*> kKinds[] = {
    {Kind::Button, "button"},     {Kind::Check, "check"},        {Kind::Radio, "radio"},
    {Kind::Edit, "edit"},         {Kind::Static, "static"},      {Kind::GroupBox, "group"},
    {Kind::ListView, "listview"}, {Kind::Combo, "combo"},        {Kind::ComboEx, "comboex"},
    {Kind::TrackBar, "trackbar"}, {Kind::Spin, "spin"},          {Kind::ScrollBar, "scrollbar"},
    {Kind::Progress, "progress"}, {Kind::Picture, "picture"},    {Kind::Graph, "graph"},
    {Kind::Preview, "preview"},   {Kind::BigText, "bigtext"},    {Kind::Frame, "frame"},
};

// StyleNames lists its words in the order of this table.
constexpr Names kStyles[] = {
    {"hidden", StyleHidden},       {"disabled", StyleDisabled}, {"default", StyleDefault},
    {"left", StyleLeft},           {"center", StyleCenter},     {"right", StyleRight},
    {"password", StylePassword},   {"readonly", StyleReadOnly}, {"number", StyleNumber},
    {"multiline", StyleMultiLine}, {"vscroll", StyleVScroll},   {"hscroll", StyleHScroll},
    {"group", StyleGroup},         {"pushlike", StylePushLike}, {"checked", StyleChecked},
    {"vertical", StyleVertical},
};

// Being noreturn, it lets callers go on after a check as if the condition held. The message has
// the form name.dlg:12: text.
[[noreturn]] void Fail(const std::string& source, int line, const std::string& what)
{
    throw TemplateError(source + ":" + std::to_string(line) + ": " + what);
}

// Splits a line into words; "quoted text" is one word with \" \\ \n \t escapes.
std::vector<std::string> Tokens(const std::string& line, const std::string& source, int lineNo)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        // The carriage return counts as a blank because files are read in binary mode, where lines
        // ending in CR LF keep the CR.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) {
                    char e = line[i++];
                    // An escape other than n or t stands for the character itself, which covers
                    // the quote and the backslash.
                    word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    word += c;
                }
            }
            if (!closed)
                Fail(source, lineNo, "unterminated quoted text");
            // The closing quote is dropped and the opening one kept, so a quoted 12 is not taken
            // for a number and an empty text still makes a word that is not empty.
            out.push_back("\"" + word); // marks it as quoted
            continue;
        }
        // A bare word may hold a quoted part (font="Courier New",10): kept with its quotes.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            // Blanks inside the quoted part do not end the word. Backslashes have no special
            // meaning here, so such a part cannot contain a quote.
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            word += line[i++];
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                word += c;
                if (c == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed)
                Fail(source, lineNo, "unterminated quoted text");
        }
        out.push_back(word);
    }
    return out;
}

bool IsQuoted(const std::string& w) { return !w.empty() && w[0] == '"'; }

std::string Unquote(const std::string& w, const std::string& source, int lineNo)
{
    if (!IsQuoted(w))
        Fail(source, lineNo, "expected quoted text, found " + w);
    // Removing one character is enough, as Tokens left no closing quote.
    return w.substr(1);
}

// Base 0 accepts decimal, hexadecimal and octal: 0x10 is 16 and 010 is 8. The whole word must be
// used up, so 12px is refused.
int ToInt(const std::string& w, const std::string& source, int lineNo)
{
    if (w.empty() || IsQuoted(w))
        Fail(source, lineNo, "expected a number, found " + w);
    char* end = nullptr;
    long v = std::strtol(w.c_str(), &end, 0);
    if (*end != 0 || v < -0x7fffffffL || v > 0x7fffffffL)
        Fail(source, lineNo, "expected a number, found " + w);
    return static_cast<int>(v);
}

// "2,1,3" gives three numbers. An empty part as in "1,,2" fails in ToInt, while an empty word
// gives an empty list that the caller has to reject.
std::vector<int> IntList(const std::string& w, const std::string& source, int lineNo)
{
    std::vector<int> out;
    std::stringstream ss(w);
    std::string part;
    while (std::getline(ss, part, ','))
        out.push_back(ToInt(part, source, lineNo));
    return out;
}

// "Face",points[,fixed]
ControlFont ParseControlFont(const std::string& value, const std::string& source, int lineNo)
{
    // Fail throws, so bad does not return and the code after each check may rely on it.
    const auto bad = [&] { Fail(source, lineNo, "expected font=\"face\",<points>[,fixed], found " + value); };
    if (value.size() < 2 || value[0] != '"')
        bad();
    // For "Courier New",10,fixed the closing quote is at index 12, the face is the 11 characters
    // before it, and the rest splits at its comma into 10 and fixed. A closing quote at index 1
    // would mean an empty face.
    const size_t close = value.find('"', 1);
    if (close == std::string::npos || close == 1)
        bad();
    ControlFont f;
    f.face = value.substr(1, close - 1);
    std::string rest = value.substr(close + 1);
    if (rest.empty() || rest[0] != ',')
        bad();
    rest = rest.substr(1);
    if (const size_t comma = rest.find(','); comma != std::string::npos) {
        if (rest.substr(comma + 1) != "fixed")
            bad();
        f.fixedPitch = true;
        rest = rest.substr(0, comma);
    }
    f.pointSize = ToInt(rest, source, lineNo);
    if (f.pointSize <= 0)
        bad();
    return f;
}

// Guards the three variables below; take it before touching any of them.
std::mutex g_dirMutex;
std::string g_dir;
// LoadDialogTemplate returns references into this map, which stay valid until SetDialogTemplateDir
// clears it.
std::map<int, CDialogTemplate> g_cache;
bool g_cacheLoaded = false;

} // namespace

const char* KindName(Kind k)
{
    for (const auto& [kind, name] : kKinds)
        if (kind == k)
            return name;
    return "?";
}

// Leaves out unchanged when the name is unknown; StyleFromName and KeyFromName do the same.
bool KindFromName(const std::string& name, Kind& out)
{
    for (const auto& [kind, n] : kKinds)
        if (name == n) {
            out = kind;
            return true;
        }
    return false;
}

bool StyleFromName(const std::string& name, unsigned& out)
{
    for (const auto& s : kStyles)
        if (name == s.name) {
            out = s.value;
            return true;
        }
    return false;
}

// Bits that match no table entry are left out of the text.
std::string StyleNames(unsigned style)
{
    std::string out;
    for (const auto& s : kStyles) {
        if (!(style & s.value))
            continue;
        if (!out.empty())
            out += ' ';
        out += s.name;
    }
    return out;
}

bool KeyFromName(const std::string& name, Key& out)
{
    if (name == "F1")
        out = Key::F1;
    else if (name == "Enter")
        out = Key::Enter;
    else if (name == "Escape")
        out = Key::Escape;
    else
        return false;
    return true;
}

// Writes the form that ParseControlFont reads, for example "Courier New",10,fixed.
std::string ControlFontText(const ControlFont& f)
{
    return "\"" + f.face + "\"," + std::to_string(f.pointSize) + (f.fixedPitch ? ",fixed" : "");
}

// The pointer goes into the controls vector, so adding a control may invalidate it.
const CControlTemplate* CDialogTemplate::Find(int controlId) const
{
    for (const auto& c : controls)
        if (c.id == controlId)
            return &c;
    return nullptr;
}

CDialogTemplate ParseDialogTemplate(const std::string& text, const std::string& source)
{
    CDialogTemplate t;
    t.source = source;
    bool haveDialog = false;
    std::set<int> ids;
    std::map<int, int> nextRow; // container id -> next free row
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        auto words = Tokens(line, source, lineNo);
        // Tokens makes no empty words, so the first character can be read unchecked. A # starts a
        // comment only as the first character of the first word.
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string& head = words[0];
        if (head == "dialog") {
            if (words.size() != 2 || haveDialog)
                Fail(source, lineNo, "expected one line: dialog <id>");
            t.id = ToInt(words[1], source, lineNo);
            if (t.id <= 0)
                Fail(source, lineNo, "dialog id must be positive");
            haveDialog = true;
        } else if (!haveDialog) {
            Fail(source, lineNo, "the first line must be: dialog <id>");
        } else if (head == "caption") {
            if (words.size() != 2)
                Fail(source, lineNo, "expected: caption \"text\"");
            t.caption = Unquote(words[1], source, lineNo);
        } else if (head == "font") {
            if (words.size() != 3)
                Fail(source, lineNo, "expected: font \"face\" <points>");
            t.font.face = Unquote(words[1], source, lineNo);
            t.font.pointSize = ToInt(words[2], source, lineNo);
        } else if (head == "style") {
            if (words.size() != 2 || words[1] != "resizable")
                Fail(source, lineNo, "expected: style resizable");
            t.resizable = true;
        } else if (head == "control") {
            if (words.size() < 4)
                Fail(source, lineNo, "expected: control <id> <kind> \"caption\" [options]");
            CControlTemplate c;
            c.id = ToInt(words[1], source, lineNo);
            if (!KindFromName(words[2], c.kind))
                Fail(source, lineNo, "unknown control kind " + words[2]);
            c.caption = Unquote(words[3], source, lineNo);
            // IDC_STATIC is exempt and may repeat. For other ids the insert both tests and
            // records.
            if (c.id != IDC_STATIC && !ids.insert(c.id).second)
                Fail(source, lineNo, "duplicate control id " + std::to_string(c.id));
            if (c.id == IDC_STATIC && c.kind != Kind::Static && c.kind != Kind::GroupBox &&
                c.kind != Kind::Picture)
                Fail(source, lineNo, "only static texts, group boxes and pictures may be unnamed");
            bool placed = false;
            // Options are handled from left to right. A word without = is a style and adds its
            // bits; otherwise the first = splits key from value.
            for (size_t i = 4; i < words.size(); ++i) {
                const std::string& w = words[i];
                auto eq = w.find('=');
                if (eq == std::string::npos) {
                    unsigned s = 0;
                    if (!StyleFromName(w, s))
                        Fail(source, lineNo, "unknown style " + w);
                    c.style |= s;
                    continue;
                }
                std::string key = w.substr(0, eq), value = w.substr(eq + 1);
                if (key == "at") {
                    auto v = IntList(value, source, lineNo);
                    if (v.size() < 2 || v.size() > 4 || v[0] < 0 || v[1] < 0)
                        Fail(source, lineNo, "expected at=<row>,<col>[,<colspan>[,<rowspan>]]");
                    c.layout.row = v[0];
                    c.layout.col = v[1];
                    // Spans below 1 are raised to 1, so at=2,0,0 covers one column.
                    c.layout.colSpan = v.size() > 2 ? std::max(1, v[2]) : 1;
                    c.layout.rowSpan = v.size() > 3 ? std::max(1, v[3]) : 1;
                    placed = true;
                } else if (key == "in") {
                    c.layout.in = ToInt(value, source, lineNo);
                    // The current control joins t at the end of its line, so in= and buddy= can
                    // refer only to controls written above it.
                    const CControlTemplate* g = t.Find(c.layout.in);
                    if (!g || g->kind != Kind::GroupBox)
                        Fail(source, lineNo, "in=" + value + " is not an earlier group box");
                } else if (key == "width") {
                    c.layout.widthChars = ToInt(value, source, lineNo);
                } else if (key == "height") {
                    c.layout.heightLines = ToInt(value, source, lineNo);
                } else if (key == "grow") {
                    if (value != "x" && value != "y" && value != "xy")
                        Fail(source, lineNo, "expected grow=x, grow=y or grow=xy");
                    // The style line has to come first, since nothing goes back over controls
                    // already read.
                    if (!t.resizable)
                        Fail(source, lineNo, "grow= needs \"style resizable\" before the controls");
                    c.grow = (value.find('x') != std::string::npos ? GrowX : GrowNone) |
                             (value.find('y') != std::string::npos ? GrowY : GrowNone);
                } else if (key == "font") {
                    c.font = ParseControlFont(value, source, lineNo);
                } else if (key == "limit") {
                    c.limit = ToInt(value, source, lineNo);
                } else if (key == "image" || key == "image?") {
                    // Both spellings store the picture id; the question mark merely sets the
                    // optional flag.
                    c.picture = ToInt(value, source, lineNo);
                    c.pictureOptional = key == "image?";
                    if (c.kind != Kind::Picture || c.picture <= 0)
                        Fail(source, lineNo, key + "= needs a picture control and a positive picture id");
                } else if (key == "buddy") {
                    c.buddy = ToInt(value, source, lineNo);
                    const CControlTemplate* b = t.Find(c.buddy);
                    if (c.kind != Kind::Spin || !b || b->kind != Kind::Edit)
                        Fail(source, lineNo, "buddy= needs a spin control and an earlier edit");
                } else {
                    Fail(source, lineNo, "unknown option " + key);
                }
            }
            // Taken after the options, because in= decides which container's counter applies. Each
            // container starts at row 0.
            int& row = nextRow[c.layout.in];
            if (!placed)
                c.layout.row = row;
            // A control with at=3,0,1,2 covers rows 3 and 4, so the next one without at= goes to
            // row 5. The max keeps the counter at 5 when a later control is placed higher up, say
            // at=1,1.
            row = std::max(row, c.layout.row + c.layout.rowSpan);
            t.controls.push_back(c);
        } else {
            Fail(source, lineNo, "unknown line " + head);
        }
    }
    if (!haveDialog)
        Fail(source, lineNo, "no dialog line");
    return t;
}

// A folder from SetDialogTemplateDir wins and is used as given. Next comes the environment
// variable, with /dialogs appended and an empty value counting as unset, then the installation's
// data folder.
std::string DialogTemplateDir()
{
    std::lock_guard lk(g_dirMutex);
    if (!g_dir.empty())
        return g_dir;
    if (const char* env = std::getenv("KORVO_RESOURCES"); env && *env)
        return std::string(env) + "/dialogs";
    return (platform::CurrentInstallLayout().dataFolder / "dialogs").string();
}

// Dropping the cache makes the next load read the new folder. An empty dir goes back to the
// default search.
void SetDialogTemplateDir(const std::string& dir)
{
    std::lock_guard lk(g_dirMutex);
    g_dir = dir;
    g_cache.clear();
    g_cacheLoaded = false;
}

std::map<int, CDialogTemplate> LoadAllDialogTemplates(const std::string& dir)
{
    std::map<int, CDialogTemplate> out;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".dlg")
            files.push_back(e.path());
    if (ec)
        throw TemplateError("cannot read the template folder " + dir + ": " + ec.message());
    // Directory order is unspecified; sorting makes a duplicate id report the same pair of files
    // on every run.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream is(f, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        // Catches a file that could not be opened. An empty file passes here and fails in the
        // parser for lack of a dialog line.
        if (!is)
            throw TemplateError("cannot read " + f.string());
        CDialogTemplate t = ParseDialogTemplate(ss.str(), f.filename().string());
        if (out.count(t.id))
            throw TemplateError(f.filename().string() + ": dialog id " + std::to_string(t.id) +
                                " is already used by " + out[t.id].source);
        out.emplace(t.id, std::move(t));
    }
    return out;
}

const CDialogTemplate& LoadDialogTemplate(int dialogId)
{
    // Must come before the lock: DialogTemplateDir takes the same mutex, and std::mutex cannot be
    // locked twice by one thread.
    std::string dir = DialogTemplateDir();
    std::lock_guard lk(g_dirMutex);
    if (!g_cacheLoaded) {
        g_cache = LoadAllDialogTemplates(dir);
        // Set after the load has succeeded, so a load that throws is tried again on the next call.
        // A separate flag also lets a folder without templates count as loaded.
        g_cacheLoaded = true;
    }
    auto it = g_cache.find(dialogId);
    if (it == g_cache.end())
        throw TemplateError("no dialog template " + std::to_string(dialogId) + " in " + dir);
    return it->second;
}

// An id not listed keeps the font from its template file.
bool UsesLocalDialogFont(int dialogId)
{
    static const std::set<int> ids = {100, 102, 103, 129, 140, 145, 146, 147, 148, 150, 151,
                                      152, 153, 154, 155, 156, 158, 162, 179, 183, 192, 196,
                                      198, 199, 200, 205, 206, 221};
    return ids.count(dialogId) != 0;
}

CDialogTemplate BuildDialogTemplate(int dialogId)
{
    // A copy, so changing the font leaves the cached template as it was parsed.
    CDialogTemplate t = LoadDialogTemplate(dialogId);
    if (UsesLocalDialogFont(dialogId))
        t.font = LocalisedDialogFont();
    return t;
}

} // namespace ui
