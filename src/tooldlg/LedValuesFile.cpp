/*
 * Converts LED, gain and offset settings to and from a plain text of line pairs, a key and then
 * its decimal value. One table, kEntries, ties each key to its place in tagSETTING, and both
 * Format and Apply go through it, so a new entry there is written and read alike.
 */
#include "tooldlg/LedValuesFile.h"

#include "platform/TempFolder.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace ledvalues {
namespace {

enum class Field { Gain, Offset, Led };

struct Entry {
    const char* key;
    Field field;
    int side;  // gain/offset: the channel byte; LED: the side
    int value; // LED: the value within the side
};

// The order the file is written in.
constexpr Entry kEntries[] = {
    {"Gain Front and Red", Field::Gain, 0, 0},
    {"Offset Front and Red", Field::Offset, 0, 0},
    {"Gain Back and Blue", Field::Gain, 1, 0},
    {"Offset Back and Blue", Field::Offset, 1, 0},
    {"Gain Green", Field::Gain, 2, 0},
    {"Offset Green", Field::Offset, 2, 0},
    {"LED Front Red", Field::Led, 0, 0},
    {"LED Front Green", Field::Led, 0, 1},
    {"LED Front Blue", Field::Led, 0, 2},
    {"LED Back Red", Field::Led, 1, 0},
    {"LED Back Green", Field::Led, 1, 1},
    {"LED Back Blue", Field::Led, 1, 2},
    {"LED Front Opposite Red", Field::Led, 0, 3},
    {"LED Front Opposite Green", Field::Led, 0, 4},
    {"LED Front Opposite Blue", Field::Led, 0, 5},
    {"LED Back Opposite Red", Field::Led, 1, 3},
    {"LED Back Opposite Green", Field::Led, 1, 4},
    {"LED Back Opposite Blue", Field::Led, 1, 5},
};

constexpr int kCurrent = CSetting::kGainCurrent;
constexpr int kLeds = CSetting::kLedCurrent;

// Picks the array by e.field; e.value counts only for LED entries, so the table holds 0 there for
// gain and offset.
int Get(const tagSETTING& s, const Entry& e)
{
    switch (e.field) {
    case Field::Gain: return s.gain[kCurrent][e.side];
    case Field::Offset: return s.offset[kCurrent][e.side];
    case Field::Led: return s.led[kLeds][e.side][e.value];
    }
    return 0;
}

void Set(tagSETTING& s, const Entry& e, int v)
{
    switch (e.field) {
    case Field::Gain: s.gain[kCurrent][e.side] = static_cast<std::uint8_t>(v); break;
    case Field::Offset: s.offset[kCurrent][e.side] = static_cast<std::uint8_t>(v); break;
    case Field::Led: s.led[kLeds][e.side][e.value] = static_cast<std::uint16_t>(v); break;
    }
}

// Removes blanks and the carriage return that getline leaves from CRLF files, at the end only. The
// view points into the caller's string, which must outlive it.
std::string_view Trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::string Format(const tagSETTING& s)
{
    std::string out;
    char line[80];
    for (const Entry& e : kEntries) {
        std::snprintf(line, sizeof line, "%s\n%d\n", e.key, Get(s, e));
        out += line;
    }
    return out;
}

// Returns how many values were set. Pairs may come in any order; an unknown key is skipped with
// its value, and of a repeated key the last valid value stays, though each one counts.
int Apply(const std::string& text, tagSETTING& s)
{
    std::istringstream in(text);
    std::string key, value;
    int set = 0;
    while (std::getline(in, key) && std::getline(in, value)) {
        const std::string_view k = Trimmed(key), v = Trimmed(value);
        for (const Entry& e : kEntries) {
            if (k != e.key)
                continue;
            int n = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            // The whole value must be a number: "12x", an empty line or one too large for int
            // leaves the setting unchanged.
            if (r.ec == std::errc() && r.ptr == v.data() + v.size()) {
                Set(s, e, n);
                ++set;
            }
        }
    }
    return set;
}

std::filesystem::path DefaultPath()
{
    const std::filesystem::path folder = platform::PrivateTempFolder();
    // An empty folder is passed on as an empty path, so callers do not get a bare file name
    // relative to the working directory.
    return folder.empty() ? folder : folder / kFileName;
}

} // namespace ledvalues
