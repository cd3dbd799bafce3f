#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Hexadecimal text: the one reader and writer of it for every file and option the tool
// parses (device paths, id lists, S-records, access-code hashes, the virtual scanner's
// state and options).
namespace platform {

// The value of one hexadecimal digit, either case; -1 for any other character.
int HexDigitValue(char c);

// 1 to maxDigits (at most 8) hexadecimal digits and nothing else: no prefix, sign or blanks.
std::optional<std::uint32_t> ParseHex(std::string_view digits, std::size_t maxDigits = 8);

// The same with an optional "0x" or "0X" before the digits.
std::optional<std::uint32_t> ParseHexWithPrefix(std::string_view text, std::size_t maxDigits = 8);

// Pairs of hexadecimal digits as bytes; nullopt for an odd count or another character.
std::optional<std::string> HexToBytes(std::string_view hex);
// Two lower-case digits per byte.
std::string BytesToHex(std::string_view bytes);

} // namespace platform
