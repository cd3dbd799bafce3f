#pragma once

#include <optional>
#include <string>

// The tool's string resources by id (in English; callers localise them).
inline constexpr int IDS_ABOUTBOX = 101;

// The string of a resource id; nothing when the tool has no such string.
std::optional<std::string> LoadResourceString(int id);
