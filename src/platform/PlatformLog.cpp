#include "platform/PlatformLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {
// Never destroyed: a report made during static destruction still finds the sink.
struct SinkSlot {
    std::mutex lock;
    LogSink sink;
};
SinkSlot& Slot()
{
    static SinkSlot* slot = new SinkSlot;
    return *slot;
}
} // namespace

void SetLogSink(LogSink sink)
{
    SinkSlot& s = Slot();
    std::lock_guard lk(s.lock);
    s.sink = std::move(sink);
}

void PlatformLog(const char* format, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    SinkSlot& s = Slot();
    std::lock_guard lk(s.lock);
    if (s.sink)
        s.sink(line);
}

} // namespace platform
