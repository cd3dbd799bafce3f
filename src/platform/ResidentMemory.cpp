/*
 * Measures this process's memory through two Linux sources, /proc/self/statm for the present and
 * getrusage for the peak, turning each source's own unit into bytes.
 */
#include "platform/ResidentMemory.h"

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

std::size_t CurrentResidentBytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    // statm counts pages, so 500 resident pages of 4096 bytes give 2048000.
    return n == 2 && page > 0 ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(page) : 0;
}

std::size_t PeakResidentBytes()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

} // namespace platform
