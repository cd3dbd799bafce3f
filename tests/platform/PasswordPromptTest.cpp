/*
 * Feeds a password prompt first from pipes, then from a pseudo terminal. The pipe cases fix what
 * counts as a line and how much input is used up. The terminal case runs the prompt in a thread,
 * types once echo is off, and then compares the terminal's settings and what it showed.
 */
#include "platform/PasswordPrompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads until end of file or an error. On a pipe the write end must be closed first, or the last
// read blocks.
std::string Drain(int fd)
{
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

} // namespace

TEST(PasswordPrompt, ReadsOneLineFromAPipe)
{
    struct Case {
        std::string input;
        std::optional<std::string> line;
    } cases[] = {
        {"Quail\nrest\n", "Quail"}, {"code\r\n", "code"}, {"no end", "no end"}, {"\n", ""}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        int in[2], out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::write(in[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(in[1]);
        // An empty line gives an empty string, while input that ends before any character gives no
        // value. A last line without a newline still counts.
        EXPECT_EQ(platform::PromptWithoutEcho("Code: ", in[0], out[1]), c.line) << c.input;
        ::close(out[1]);
        EXPECT_EQ(Drain(out[0]), "Code: ");
        if (c.input == "Quail\nrest\n") {
            EXPECT_EQ(Drain(in[0]), "rest\n"); // nothing after the line is consumed
        }
        ::close(in[0]);
        ::close(out[0]);
    }
}

TEST(PasswordPrompt, TerminalDoesNotEchoTheCodeAndGetsItsSettingsBack)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    // If echo were off from the start, the wait below would end at once and prove nothing.
    ASSERT_TRUE(before.c_lflag & ECHO);

    std::optional<std::string> got;
    std::thread reader([&] { got = platform::PromptWithoutEcho("Code: ", slave, slave); });
    // Type only once echo is off (the prompt discards what was typed before).
    // Bounded by tries, not time: a prompt that never turns echo off is caught below.
    termios now{};
    for (long tries = 0; tries < 10000000; ++tries) {
        if (::tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO))
            break;
        std::this_thread::yield();
    }
    const std::string typed = "Granite\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    reader.join();
    EXPECT_EQ(got, "Granite");

    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The slave is still open, so a blocking read would wait for more output; O_NONBLOCK lets
    // Drain stop when nothing is left.
    const std::string shown = Drain(master);
    EXPECT_EQ(shown.find("Granite"), std::string::npos) << shown;
    // With position 0, rfind matches only at the very start.
    EXPECT_EQ(shown.rfind("Code: ", 0), 0u) << shown;
    ::close(slave);
    ::close(master);
}
