#include "app/base/Log.h"

#include "platform/Clock.h"
#include "platform/LockFile.h"
#include "platform/PlatformLog.h"
#include "platform/ThreadId.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

namespace {

constexpr int kBufferSize = 1024;

// Plain arrays and a constant-initialised mutex: usable from any thread for the whole
// process, including during static destruction.
std::mutex g_logLock;
char g_path[4096];

// Inserts CR before every LF not already preceded by one, in place. text holds len characters
// in a buffer of size bytes; whatever no longer fits (with the terminating zero) is cut.
// Returns the new length.
int InsertCarriageReturns(char* text, int len, int size)
{
    int inserts = 0;
    for (int i = 0; i < len; ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            ++inserts;
    if (inserts == 0)
        return len;
    const int full = len + inserts;
    const int kept = full < size ? full : size - 1;
    // Walk from the back, writing only the positions that stay within the buffer.
    int dst = full;
    for (int src = len - 1; src >= 0; --src) {
        const char c = text[src];
        const bool insert = c == '\n' && (src == 0 || text[src - 1] != '\r');
        if (--dst < kept)
            text[dst] = c;
        if (insert && --dst < kept)
            text[dst] = '\r';
    }
    text[kept] = '\0';
    return kept;
}

void AppendToFile(const char* text, int len)
{
    const platform::LocalTime t = platform::GetClock().LocalNow();
    char header[96];
    const int headerLen = std::snprintf(header, sizeof header, "%4d/%2d/%2d %2d:%02d:%02d.%03d   ID(%8X) : ",
                                        t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                                        platform::CurrentThreadId());
    if (headerLen < 0 || headerLen >= static_cast<int>(sizeof header))
        return;
    // One write for header and text, so a reader never sees a header alone. A link at the
    // log's place is not followed: the folder is private, so a link there is not ours. Other
    // writers (another instance) are kept out while the message goes in; a message that
    // finds the log held is dropped rather than waiting.
    char whole[sizeof header + kBufferSize];
    std::memcpy(whole, header, static_cast<size_t>(headerLen));
    std::memcpy(whole + headerLen, text, static_cast<size_t>(len));
    platform::AppendUnderLock(g_path, whole, static_cast<size_t>(headerLen + len));
}

void LogSink(const char* line)
{
    LogPrintf("%s\n", line);
}

// Reports of the platform layer (a damaged profile set aside, ...) land in this log.
const struct InstallSink {
    InstallSink() { platform::SetLogSink(&LogSink); }
} g_installSink;

} // namespace

void StartLogFile(const std::string& path)
{
    std::lock_guard lk(g_logLock);
    if (path.size() >= sizeof g_path) {
        g_path[0] = '\0';
        return;
    }
    std::memcpy(g_path, path.c_str(), path.size() + 1);
    if (!path.empty()) {
        std::error_code ec;
        std::filesystem::remove(g_path, ec); // a fresh log per run; a link is removed, not followed
    }
}

int LogPrintf(const char* format, ...)
{
    try {
        std::lock_guard lk(g_logLock);
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
        if (!buffer)
            return 0;
        va_list ap;
        va_start(ap, format);
        const int formatted = std::vsnprintf(buffer.get(), kBufferSize, format, ap);
        va_end(ap);
        // The count is what the buffer holds: at most 1023 characters.
        int count = formatted < 0 ? 0 : (formatted < kBufferSize ? formatted : kBufferSize - 1);
        buffer[count] = '\0';
        const int len = InsertCarriageReturns(buffer.get(), count, kBufferSize);
        if (g_path[0] != '\0')
            AppendToFile(buffer.get(), len);
        return count;
    } catch (...) {
        return 0; // the lock failed: the message is lost, silently
    }
}
