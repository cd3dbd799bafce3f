#pragma once

#include "Scanner/Setting.h"

#include <cstdint>
#include <filesystem>
#include <string>

// The sensor monitor's text file of front-end and LED values ("ledAdjustment.txt"): pairs of
// lines, a key and its decimal value, in the order of the table in LedValuesFile.cpp.
namespace ledvalues {

inline constexpr const char* kFileName = "ledAdjustment.txt";

// The file's text for the working values of the record.
std::string Format(const tagSETTING& s);
// Sets each value whose key the text names; unknown keys and their values are passed over,
// a value line that is not a number leaves its value as it was. Returns the values set.
int Apply(const std::string& text, tagSETTING& s);

// Where the file lives: the user's private temporary folder (empty when there is none).
std::filesystem::path DefaultPath();

} // namespace ledvalues
