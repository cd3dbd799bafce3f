#include "platform/PasswordPrompt.h"
#include "platform/FdWrite.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace {

// A prompt that cannot be shown is not an error: the answer is still read.
void WriteText(int fd, const std::string& text)
{
    platform::WriteAll(fd, text.data(), text.size());
}

} // namespace

namespace platform {

std::optional<std::string> PromptWithoutEcho(const std::string& prompt, int inFd, int outFd)
{
    WriteText(outFd, prompt);
    termios saved{};
    const bool terminal = ::isatty(inFd) && ::tcgetattr(inFd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        quiet.c_lflag |= ICANON;
        ::tcsetattr(inFd, TCSAFLUSH, &quiet);
    }
    // One byte at a time, so nothing after the line is taken from a shared input.
    std::string line;
    bool any = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(inFd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        line += c;
    }
    if (terminal) {
        ::tcsetattr(inFd, TCSANOW, &saved);
        WriteText(outFd, "\n");
    }
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace platform
