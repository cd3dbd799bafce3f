#pragma once

#include <string>

// The diagnostic log: off until StartLogFile names a file; then every LogPrintf appends one
// timestamped, thread-tagged message. Never throws, never reports a failure.
void StartLogFile(const std::string& path);
int LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
