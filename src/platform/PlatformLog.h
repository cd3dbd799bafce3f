#pragma once

#include <functional>
#include <string>

namespace platform {

// The platform layer sits below the diagnostic log, so every part of it (profile, locks,
// still-image devices, sockets, device watchers) reports through this one sink, which the
// log (or the daemon) installs. Without a sink the lines go nowhere. The sink is called
// under a lock, one line at a time, from whichever thread reports; it must not report.
using LogSink = std::function<void(const char* line)>;
void SetLogSink(LogSink sink);

// Formats one line (without line end) and hands it to the sink.
void PlatformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform
