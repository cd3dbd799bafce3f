#pragma once

#include <cstddef>

namespace platform {

// Writes all len bytes to fd, retrying short writes and EINTR. On failure returns false with
// errno set (EIO when the descriptor accepted nothing without saying why).
bool WriteAll(int fd, const void* data, std::size_t len);

} // namespace platform
