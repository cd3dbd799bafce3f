#pragma once

#include "platform/PlatformLog.h"

#include <functional>
#include <string>

namespace platform::sti {

// The still-image layer reports through the platform log's one sink (PlatformLog.h). This
// installs that sink for callers that take whole lines as strings: each line it passes on
// ends with "\n".
void SetStiLogSink(std::function<void(const std::string&)> sink);

} // namespace platform::sti
