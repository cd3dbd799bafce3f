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

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

void AppendHex(std::string& out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// How a character of a text is written: as it is, doubled (a backslash) or as \xHH.
enum class Written { Plain, Doubled, Hex };

Written HowWritten(std::string_view text, size_t i, bool name)
{
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\')
        return Written::Doubled;
    if (c < 0x20 || c == 0x7F || (c == ' ' && (i == 0 || i + 1 == text.size())))
        return Written::Hex;
    if (name && (c == '=' || c == '[' || c == ']' || c == ';' || c == '#'))
        return Written::Hex;
    return Written::Plain;
}

std::string Escape(std::string_view text, bool name)
{
    // Sized first: a text of control characters grows fourfold, and growing by steps would
    // copy it several times.
    size_t length = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const Written how = HowWritten(text, i, name);
        length += how == Written::Plain ? 1 : how == Written::Doubled ? 2 : 4;
    }
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < text.size(); ++i) {
        switch (HowWritten(text, i, name)) {
        case Written::Plain: out += text[i]; break;
        case Written::Doubled: out += "\\\\"; break;
        case Written::Hex: AppendHex(out, static_cast<unsigned char>(text[i])); break;
        }
    }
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

std::string CProfileDocument::Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == '\\') {
                out += '\\';
                ++i;
                continue;
            }
            if (text[i + 1] == 'x' && i + 3 < text.size()) {
                const int hi = HexDigitValue(text[i + 2]), lo = HexDigitValue(text[i + 3]);
                if (hi >= 0 && lo >= 0) {
                    out += static_cast<char>(hi * 16 + lo);
                    i += 3;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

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
            if (t.size() < 2 || t.back() != ']')
                return std::nullopt;
            line.kind = Kind::Section;
            line.name = Unescape(Trim(t.substr(1, t.size() - 2)));
        } else {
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
    std::string_view current;
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section)
            current = line.name;
        else if (line.kind == Kind::Entry && SameName(current, section) && SameName(line.name, entry))
            return line.value;
    }
    return std::nullopt;
}

void CProfileDocument::Set(std::string_view section, std::string_view entry, std::string_view value)
{
    const std::string raw = EscapeName(entry) + "=" + EscapeValue(value);
    std::string_view current;
    for (Line& line : m_lines) {
        if (line.kind == Kind::Section) {
            current = line.name;
        } else if (line.kind == Kind::Entry && SameName(current, section) && SameName(line.name, entry)) {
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
                at = i + 1;
                sawEntry = true;
            }
        const bool beforeHeader = section.empty() && !sawEntry && at < m_lines.size();
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(newLine));
        if (beforeHeader)
            m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at + 1), Line{Kind::Blank, {}, {}, {}});
        return;
    }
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
