#pragma once

namespace platform {

// The platform layer sits below the diagnostic log, so it reports through a sink that the log
// installs when it is linked in. Without a sink the lines go nowhere.
using LogSink = void (*)(const char* line);
void SetLogSink(LogSink sink);

// Formats one line (without line end) and hands it to the sink.
void PlatformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform
