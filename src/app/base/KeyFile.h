#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

struct stat;

// Files that hold an access code in the clear: the key file and the user's profile (entry
// "Key" of section "General"). Like ssh with its private keys, the tool ignores such a file
// when others may read or change it, and says so in the log.

// Whether a file with this status may hold a code for user: a regular file owned by the user
// or by root; when owned by the user, closed to group and others (mode & 077 == 0); when
// owned by root (an installation's key file), closed to others and writable only by root
// (its group may read it). whyNot says why not.
bool IsPrivateCodeFile(const struct stat& st, uid_t user, std::string& whyNot);

// The key file's places: the program's path with ".KEY" appended (no upper-casing: paths are
// case-sensitive), then <configuration folder>/<program name>.KEY.
std::vector<std::filesystem::path> KeyFileCandidates(const std::filesystem::path& programPath);
// The running program's path (/proc/self/exe); empty when it cannot be read.
std::filesystem::path CurrentProgramPath();

// The first line (without its line end, "\n" or "\r\n") of the first candidate that opens and
// is private; a candidate that is not private is skipped with a log line. Empty when none.
std::string ReadKeyFileText(const std::vector<std::filesystem::path>& candidates);

// Whether the profile file may be trusted with a code; false with a log line when it is not
// private. A profile that does not exist holds nothing and passes.
bool ProfileMayHoldCode(const std::filesystem::path& profileFile);
