#pragma once

namespace platform {

// The kernel's id of the calling thread, as the log's thread header shows it.
unsigned CurrentThreadId();

} // namespace platform
