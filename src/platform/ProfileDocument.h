#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The text of one profile file, held line by line so that a change touches only its own
// entry: comments, blank lines, unknown sections and entries and their order stay as found.
//
// Layout:  [section] lines open a section; name=value lines are entries; lines starting with
// ';' or '#' are comments. Entries above the first [section] (or under "[]") belong to the
// empty section, the values held directly under the profile's key. Names compare without
// regard to ASCII case, as registry names do; the first of duplicate entries counts.
// Blanks around names and values are not part of them.
//
// Escaping (text round-trips whatever it holds): a backslash is written "\\", a control
// character (0x00-0x1F, 0x7F: line feed, carriage return, tab, ...) as "\xHH", and a blank at
// the start or end of a text as "\x20". Names also write '=', '[', ']', ';' and '#' as "\xHH".
// Every other byte, UTF-8 included, is stored as it is. A backslash followed by anything else
// stands for itself, so hand-written paths such as "a\b" read as written.
class CProfileDocument {
public:
    // Returns nothing when the text is not a profile: a line that is neither blank, comment,
    // section nor entry, an unterminated section header, or a zero byte.
    static std::optional<CProfileDocument> Parse(std::string_view text);

    std::optional<std::string> Get(std::string_view section, std::string_view entry) const;
    // Changes the entry in place, or adds it at the end of its section (the section at the end
    // of the file when it is new).
    void Set(std::string_view section, std::string_view entry, std::string_view value);
    bool Empty() const { return m_lines.empty(); }
    // Adds comment lines at the top (used once, for a new file).
    void AddHeaderComment(std::string_view text);
    std::string Serialize() const;

    static std::string EscapeValue(std::string_view value);
    static std::string EscapeName(std::string_view name);
    static std::string Unescape(std::string_view text);

private:
    enum class Kind { Blank, Comment, Section, Entry };
    struct Line {
        Kind kind;
        std::string raw;
        std::string name;  // section or entry name, unescaped
        std::string value; // entry value, unescaped
    };
    // Index of the first line after the region of the given section (header excluded), or
    // nothing when the section does not exist. begin is set to the region's first line.
    std::optional<size_t> FindRegion(std::string_view section, size_t& begin) const;

    std::vector<Line> m_lines;
};

} // namespace platform
