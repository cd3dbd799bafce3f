/*
 * Holds a profile as a list of lines, so that lookups and changes work on names and values while
 * the text of untouched lines goes back out as it came in, line ends apart. Parse builds the list,
 * Get and Set walk it with the same matching rules, and Serialize joins the raw texts. An entry is
 * kept twice, raw for writing and unescaped for comparing, so code that changes one must update
 * both. Unescape undoes Escape, which is what lets names and values hold characters that the
 * layout itself uses.
 */
#include "platform/ProfileDocument.h"

#include "platform/HexText.h"

#include <algorithm>

namespace platform {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds A to Z only and ignores the locale, so two names that differ in the case of an accented
// UTF-8 letter are different names.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal takes no end for b and would read past it if b
    // were shorter.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

// Writes exactly four characters, e.g. \x0A for a line feed, so Unescape knows where the escape
// ends without a terminator.
void AppendHex(std::string& out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    const char hex[4] = {'\\', 'x', digits[c >> 4], digits[c & 15]};
    out.append(hex, sizeof hex);
}

// How a character is written: as it is, doubled (a backslash) or as \xHH. A blank is
// written as \x20 only at either end of a text.
enum class Written : unsigned char { Plain, Doubled, Hex };

struct WrittenTable {
    Written value[256];
    Written name[256]; // names also hide the characters of the file's own syntax
};

constexpr WrittenTable MakeWrittenTable()
{
    WrittenTable t{};
    for (int c = 0; c < 256; ++c) {
        // A line feed left plain would split an entry into two lines, and a tab at either end
        // would be lost to Trim on the next read.
        const Written w = c == '\\' ? Written::Doubled : (c < 0x20 || c == 0x7F) ? Written::Hex : Written::Plain;
        t.value[c] = w;
        // Left plain, a '=' in a name would end the name early, and a leading ';' would turn the
        // entry into a comment. Values can keep these characters because Parse splits at the first
        // '=' only.
        t.name[c] = (c == '=' || c == '[' || c == ']' || c == ';' || c == '#') ? Written::Hex : w;
    }
    return t;
}

constexpr WrittenTable kWritten = MakeWrittenTable();

// run marks the start of the plain characters not yet copied. Each escaped character first flushes
// the run before it and then restarts the run behind itself, so " a\b" becomes "\x20a\\b".
std::string Escape(std::string_view text, bool name)
{
    const Written* how = name ? kWritten.name : kWritten.value;
    std::string out;
    out.reserve(text.size() + 16);
    // Runs of plain characters are copied whole: a profile is mostly plain text.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast keeps bytes from 0x80 up from becoming negative table indexes where char is
        // signed.
        const auto c = static_cast<unsigned char>(text[i]);
        Written w = how[c];
        // Parse trims blanks before it unescapes, so an end blank has to be hidden here. A text of
        // a single blank meets both conditions and is written once.
        if (c == ' ' && (i == 0 || i + 1 == text.size()))
            w = Written::Hex;
        if (w == Written::Plain)
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (w == Written::Doubled)
            out += "\\\\";
        else
            AppendHex(out, c);
    }
    out.append(text.data() + run, text.size() - run);
    return out;
}

} // namespace

std::string CProfileDocument::EscapeValue(std::string_view value)
{
    return Escape(value, false);
}

std::string CProfileDocument::EscapeName(std::string_view name)
{
    return Escape(name, true);
}

// Works in one pass and never looks at its own output again: "\\x41" in the file gives the four
// characters \x41, not the letter A.
std::string CProfileDocument::Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Up to the next backslash the text is taken as it is.
        const size_t slash = std::min(text.find('\\', i), text.size());
        out.append(text.data() + i, slash - i);
        i = slash;
        if (i == text.size())
            break;
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            i += 2;
            continue;
        }
        // Both digits must lie inside the text. A cut-off "\x4" or a non-hex "\xZZ" falls through
        // to the end of the loop and keeps its backslash.
        if (i + 3 < text.size() && text[i + 1] == 'x') {
            const int hi = HexDigitValue(text[i + 2]), lo = HexDigitValue(text[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 4;
                continue;
            }
        }
        // Copies the lone backslash and moves on by one, which keeps the loop advancing; the
        // character behind it is handled in the next round.
        out += text[i++];
    }
    return out;
}

// One unusable line rejects the whole text, so a caller never gets a partly read document. An
// empty text is valid and gives a document without lines.
std::optional<CProfileDocument> CProfileDocument::Parse(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    CProfileDocument doc;
    doc.m_lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 4); // and room for a Set
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        // Without a final line feed this lands one past the end and stops the loop. With one, no
        // extra empty line is added, so repeated reading and writing does not make the file grow.
        pos = end + 1;
        while (!raw.empty() && raw.back() == '\r') // written on another system
            raw.remove_suffix(1);
        const std::string_view t = Trim(raw);
        Line line{Kind::Blank, std::string(raw), {}, {}};
        if (t.empty()) {
            line.kind = Kind::Blank;
        } else if (t.front() == ';' || t.front() == '#') {
            line.kind = Kind::Comment;
        } else if (t.front() == '[') {
            // Text behind the closing bracket is not accepted: "[a] ; note" fails the parse.
            if (t.size() < 2 || t.back() != ']')
                return std::nullopt;
            line.kind = Kind::Section;
            // The order matters: trimming first removes only the blanks around the name, while a
            // blank written as \x20 survives as part of it.
            line.name = Unescape(Trim(t.substr(1, t.size() - 2)));
        } else {
            // "a=b=c" is the entry "a" with the value "b=c", and "=v" is an entry with an empty
            // name.
            const size_t eq = t.find('=');
            if (eq == std::string_view::npos)
                return std::nullopt;
            line.kind = Kind::Entry;
            line.name = Unescape(Trim(t.substr(0, eq)));
            line.value = Unescape(Trim(t.substr(eq + 1)));
        }
        doc.m_lines.push_back(std::move(line));
    }
    return doc;
}

// If a header occurs twice, the first region is returned, since the next header after a match ends
// the search. For the lines [a], x=1, [b] and the section "a", begin becomes 1 and the result is
// 2. The empty section is found even in a document without lines.
std::optional<size_t> CProfileDocument::FindRegion(std::string_view section, size_t& begin) const
{
    // The top region (before any header) is the empty section.
    bool inSection = section.empty();
    bool found = inSection;
    begin = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind != Kind::Section)
            continue;
        if (inSection)
            return i;
        if (SameName(m_lines[i].name, section)) {
            inSection = found = true;
            begin = i + 1;
        }
    }
    if (!found)
        return std::nullopt;
    return m_lines.size();
}

std::optional<std::string> CProfileDocument::Get(std::string_view section, std::string_view entry) const
{
    // Starts empty, so entries above the first header match the empty section. Unlike FindRegion,
    // this walk also finds an entry in a later region with the same section name.
    std::string_view current;
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section)
            current = line.name;
        else if (line.kind == Kind::Entry && SameName(current, section) && SameName(line.name, entry))
            return line.value;
    }
    return std::nullopt;
}

// Searches exactly as Get does, so the line it changes is the one Get would return; later
// duplicates stay as they are.
void CProfileDocument::Set(std::string_view section, std::string_view entry, std::string_view value)
{
    const std::string raw = EscapeName(entry) + "=" + EscapeValue(value);
    std::string_view current;
    for (Line& line : m_lines) {
        if (line.kind == Kind::Section) {
            current = line.name;
        } else if (line.kind == Kind::Entry && SameName(current, section) && SameName(line.name, entry)) {
            // The stored name is left alone because it differs from entry at most in ASCII case.
            // The new raw text drops the old line's indentation and takes the caller's spelling.
            line.raw = raw;
            line.value = std::string(value);
            return;
        }
    }
    Line newLine{Kind::Entry, raw, std::string(entry), std::string(value)};
    size_t begin = 0;
    if (const auto end = FindRegion(section, begin)) {
        // After the region's last entry; else at its start, or for the top region just above
        // the first section header.
        size_t at = section.empty() ? *end : begin;
        bool sawEntry = false;
        for (size_t i = begin; i < *end; ++i)
            if (m_lines[i].kind == Kind::Entry) {
                // Keeps the last entry seen, so blank lines and comments that end the region stay
                // below the new one: with [a], x=1, a blank line and [b], it goes in at index 2.
                at = i + 1;
                sawEntry = true;
            }
        // Worked out before the insertion, which changes the size. True only when a header
        // directly follows the new entry, which then gets a blank line in between.
        const bool beforeHeader = section.empty() && !sawEntry && at < m_lines.size();
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(newLine));
        if (beforeHeader)
            m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at + 1), Line{Kind::Blank, {}, {}, {}});
        return;
    }
    // A new section is set off by one blank line, unless the document is empty or already ends in
    // one.
    if (!m_lines.empty() && m_lines.back().kind != Kind::Blank)
        m_lines.push_back(Line{Kind::Blank, {}, {}, {}});
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "[" + std::string&&.
    std::string header = "[";
    header += EscapeName(section);
    header += ']';
    m_lines.push_back(Line{Kind::Section, std::move(header), std::string(section), {}});
    m_lines.push_back(std::move(newLine));
}

void CProfileDocument::AddHeaderComment(std::string_view text)
{
    std::vector<Line> header;
    size_t pos = 0;
    // The "<=" gives an empty text, or the empty piece after a final line feed, its own comment
    // line.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        header.push_back(Line{Kind::Comment, "; " + std::string(text.substr(pos, end - pos)), {}, {}});
        pos = end + 1;
    }
    header.push_back(Line{Kind::Blank, {}, {}, {}});
    m_lines.insert(m_lines.begin(), header.begin(), header.end());
}

// Each line ends in a line feed, the last one too, even if the text that was read lacked it or
// used carriage returns.
std::string CProfileDocument::Serialize() const
{
    size_t length = 0;
    for (const Line& line : m_lines)
        length += line.raw.size() + 1;
    std::string out;
    out.reserve(length);
    for (const Line& line : m_lines) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

} // namespace platform
