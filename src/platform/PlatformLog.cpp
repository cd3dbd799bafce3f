#include "platform/PlatformLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {
std::atomic<LogSink> g_sink{nullptr};
}

void SetLogSink(LogSink sink)
{
    g_sink.store(sink);
}

void PlatformLog(const char* format, ...)
{
    const LogSink sink = g_sink.load();
    if (!sink)
        return;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    sink(line);
}

} // namespace platform
