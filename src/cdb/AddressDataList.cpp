#include "cdb/AddressDataList.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// getline's buffer, freed however the reading ends.
struct LineBuffer {
    char* data = nullptr;
    std::size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(data); }
};

} // namespace

std::size_t CAddressDataList::LoadFile(const std::filesystem::path& path)
{
    // Only a regular file: a FIFO would block the open for ever and a device could feed an
    // endless line. O_NONBLOCK keeps the open itself from waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw static_cast<std::uint32_t>(errno);
    struct stat st {};
    const bool statOk = ::fstat(fd, &st) == 0;
    if (!statOk || !S_ISREG(st.st_mode)) {
        const int error = !statOk ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw static_cast<std::uint32_t>(error);
    }
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "r"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        throw static_cast<std::uint32_t>(error);
    }

    std::size_t total = 0;
    LineBuffer buffer;
    for (;;) {
        errno = 0;
        const ssize_t n = ::getline(&buffer.data, &buffer.capacity, file.get());
        if (n < 0)
            break;
        std::string_view line(buffer.data, static_cast<std::size_t>(n));
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto record = std::make_unique<CAddressData>();
        record->ParseLine(line);
        total += record->GetTextByteCount();
        AddTail(std::move(record));
    }
    if (std::ferror(file.get()))
        throw static_cast<std::uint32_t>(errno != 0 ? errno : EIO);
    return total;
}
