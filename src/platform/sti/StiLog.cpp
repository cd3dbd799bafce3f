#include "platform/sti/StiLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform::sti {

namespace {
std::mutex g_sinkMutex;
std::function<void(const std::string&)>& Sink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}
} // namespace

void SetStiLogSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard lk(g_sinkMutex);
    Sink() = std::move(sink);
}

void StiLog(const char* format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::lock_guard lk(g_sinkMutex);
    if (Sink())
        Sink()(line);
}

} // namespace platform::sti
