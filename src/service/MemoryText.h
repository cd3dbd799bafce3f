#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The texts of the memory dialogs: addresses and values typed in hexadecimal, and the rows
// of a memory dump.

// An address as the dump dialogs take it: upper or lower case, an optional "0x" before and
// "h" after the digits. Only the last eight digits count. Nothing for an empty text or any
// other character.
std::optional<std::uint32_t> ParseHexAddress(const std::string& text);

// A field of the hardware memory dialog: hexadecimal digits only (no prefix or suffix);
// an empty text is 0 and only the last eight digits count. Nothing for any other character.
std::optional<std::uint32_t> ParseHexField(const std::string& text);

// A value to write into a row `digits` hexadecimal digits wide: 1 to `digits` digits and
// nothing else (not empty, no sign, no prefix).
std::optional<std::uint32_t> ParseHexValue(const std::string& text, std::size_t digits);

// Rows of 16 bytes as two upper-case digits each, a blank between them, "-" after the eighth
// and CR LF after the sixteenth; a last short row keeps its trailing blank (or "-").
std::string FormatDump(std::span<const std::uint8_t> bytes);
