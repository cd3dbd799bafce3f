/*
 * Gives the SCSI-generic layer its Linux system calls behind a replaceable interface. Callers
 * fetch the current implementation for their work, and an installed replacement takes precedence
 * over the built-in one.
 */
#include "platform/sg/SgSystem.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::sg {

namespace {
std::atomic<ISgSystem*> g_system{nullptr};
}

ISgSystem& GetSgSystem()
{
    static CLinuxSgSystem real;
    // Loaded once into a local, so a concurrent switch to null cannot fall between the test and
    // the use.
    ISgSystem* s = g_system.load();
    return s ? *s : real;
}

void SetSgSystem(ISgSystem* system) { g_system = system; }

std::vector<std::string> CLinuxSgSystem::ListDevices()
{
    std::vector<std::string> out;
    DIR* dir = ::opendir("/dev");
    if (!dir)
        return out;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // The length test is needed because all_of accepts an empty range, which would let a bare
        // "sg" through.
        if (name.size() > 2 && name.compare(0, 2, "sg") == 0 &&
            std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            out.push_back("/dev/" + name);
    }
    ::closedir(dir);
    // Shorter names go first, which gives numeric order: sg2 comes before sg10, where plain text
    // order would reverse them.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return out;
}

int CLinuxSgSystem::Open(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

void CLinuxSgSystem::Close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int CLinuxSgSystem::Ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg) < 0 ? -1 : 0; }

bool CLinuxSgSystem::ReadText(const std::string& path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    // Only the first line is read, without its newline; an empty file still succeeds, with empty
    // text.
    std::getline(in, text);
    return true;
}

bool CLinuxSgSystem::WriteText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A partial write counts as failure and is not continued.
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

} // namespace platform::sg
