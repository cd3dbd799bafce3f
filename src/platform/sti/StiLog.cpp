/*
 * Hands an empty function on as a null sink and wraps any other to receive newline-ended strings.
 */
#include "platform/sti/StiLog.h"

namespace platform::sti {

void SetStiLogSink(std::function<void(const std::string&)> sink)
{
    if (!sink) {
        SetLogSink(nullptr);
        return;
    }
    SetLogSink([sink = std::move(sink)](const char* line) { sink(std::string(line) + "\n"); });
}

} // namespace platform::sti
