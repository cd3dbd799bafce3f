/*
 * Converts between typed hexadecimal and numbers, and turns bytes into dump rows. ParseHexAddress
 * strips its decorations and ParseHexField passes the text as it is, both ending in ShiftIn;
 * ParseHexValue uses the platform parser with a digit limit instead.
 */
#include "service/MemoryText.h"

#include "platform/HexText.h"

#include <cctype>

namespace {

// Digits into 32 bits, most significant first; a longer run keeps its last eight digits.
std::optional<std::uint32_t> ShiftIn(const std::string& digits)
{
    std::uint32_t v = 0;
    for (char c : digits) {
        const int d = platform::HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        // The shift pushes the oldest digit out of the top, so 123456789 gives 0x23456789.
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::optional<std::uint32_t> ParseHexAddress(const std::string& text)
{
    // Upper-casing first lets one test cover both cases: "0x1fh" becomes 1F.
    std::string s = Upper(text);
    if (s.starts_with("0X"))
        s.erase(0, 2);
    if (s.ends_with("H"))
        s.pop_back();
    // Also catches a bare "0x" or "h"; ShiftIn would turn the empty rest into 0.
    if (s.empty())
        return std::nullopt;
    return ShiftIn(s);
}

std::optional<std::uint32_t> ParseHexField(const std::string& text)
{
    return ShiftIn(text);
}

std::optional<std::uint32_t> ParseHexValue(const std::string& text, std::size_t digits)
{
    return platform::ParseHex(text, digits);
}

std::string FormatDump(std::span<const std::uint8_t> bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3 + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
        // Sixteen is tested before eight because its multiples are multiples of eight too.
        const std::size_t n = i + 1;
        if (n % 16 == 0)
            out += "\r\n";
        else if (n % 8 == 0)
            out += '-';
        else
            out += ' ';
    }
    return out;
}
