#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The files named after the program: the key file (an access code) and the settings file
// (limits and presets of the installation). One rule finds both: the program's path with the
// suffix appended (no upper-casing: paths are case-sensitive), then
// <configuration folder>/<program name><suffix>.
//
// The key file and the user's profile (entry "Key" of section "General") hold an access code
// in the clear. Like ssh with its private keys, the tool ignores such a file when others may
// read or change it (platform::FileTrust::Private), and says so in the log.

// The key file's places: ".KEY".
std::vector<std::filesystem::path> KeyFileCandidates(const std::filesystem::path& programPath);

// The first line (without its line end, "\n" or "\r\n") of the first candidate that opens and
// is private; a candidate that is not private is skipped with a log line. Empty when none.
std::string ReadKeyFileText(const std::vector<std::filesystem::path>& candidates);

// Whether the profile file may be trusted with a code; false with a log line when it is not
// private. A profile that does not exist holds nothing and passes.
bool ProfileMayHoldCode(const std::filesystem::path& profileFile);

// The settings file's places: ".ini".
std::vector<std::filesystem::path> SettingsFileCandidates(const std::filesystem::path& programPath);
// The first of them that exists, else the installation's (the last); empty when the program
// path is empty.
std::filesystem::path FindSettingsFile(const std::filesystem::path& programPath);
// The same for the running program.
std::filesystem::path DefaultSettingsFile();
