#pragma once

#include <filesystem>
#include <string>

// What the paper adjustments tell the user from their worker thread: a top-most box through
// the dialog framework (so a headless run answers it like any dialog), in the user's language.
void ShowAdjustMessage(const std::string& english);
// The same with a text already filled in (not translated: it carries measurements).
void ShowAdjustMeasurement(const std::string& text);

// A debug file of an adjustment in the tool's private temporary folder; empty when that
// folder cannot be had (the file is then skipped, with a log line).
std::filesystem::path AdjustDebugFile(const char* name);

// printf-style formatting into a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
