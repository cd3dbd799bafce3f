#pragma once

#include <cstddef>

namespace platform {

// The process's resident memory now, in bytes; 0 when the system does not say.
std::size_t CurrentResidentBytes();
// The most the process has had resident since it started, in bytes; 0 when unknown.
std::size_t PeakResidentBytes();

} // namespace platform
