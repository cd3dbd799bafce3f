/*
 * Converts between hexadecimal text and numbers or bytes. HexDigitValue judges each character, and
 * its -1 makes ParseHex and HexToBytes refuse the whole input instead of returning a partial
 * result. ParseHexWithPrefix strips the prefix and leaves every other check to ParseHex.
 */
#include "platform/HexText.h"

namespace platform {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> ParseHex(std::string_view digits, std::size_t maxDigits)
{
    // Eight digits fill 32 bits, so the shift below cannot push a digit out.
    if (maxDigits > 8)
        maxDigits = 8;
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        // "1f" gives 1, then 1 * 16 + 15 = 31.
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

std::optional<std::uint32_t> ParseHexWithPrefix(std::string_view text, std::size_t maxDigits)
{
    // A bare "0x" keeps its prefix, and ParseHex then refuses it at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    return ParseHex(text, maxDigits);
}

std::optional<std::string> HexToBytes(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]), lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string BytesToHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // As unsigned char, c >> 4 stays within 0 to 15 for bytes above 0x7F too.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

} // namespace platform
