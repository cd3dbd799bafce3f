#pragma once

#include <functional>
#include <string>

namespace platform::sti {

// The still-image layer sits below the diagnostic log, so it reports through a sink that
// the tool (or the daemon) installs. Without a sink the lines are dropped.
void SetStiLogSink(std::function<void(const std::string&)> sink);
void StiLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform::sti
