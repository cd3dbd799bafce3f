/*
 * Checks the exact bytes the log writes: a header with time and thread identifier, then the
 * message with its line ends turned into CR LF. A virtual clock stands in for the real one, so
 * headers can be predicted, and the tests read the file back whole. StartLogFile comes first in
 * each case: it chooses the path, removes an older log there, and with an empty path turns logging
 * off.
 */
#include "app/base/Log.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the CR characters that the tests look for. A missing file reads as an empty
// string.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "logtest-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_file = m_dir / "KorvoTool.log";
        m_clock.SetLocalTime({2026, 3, 7, 9, 5, 4, 7, 6});
        platform::SetClock(&m_clock);
    }
    void TearDown() override
    {
        // Logging stops and the global clock pointer is cleared before the folder and m_clock go
        // away, so neither is used after its end.
        StartLogFile("");
        platform::SetClock(nullptr);
        fs::remove_all(m_dir);
    }

    // The header as the log must show it at the clock's local time, for this thread.
    static std::string Header(const std::string& date)
    {
        std::ostringstream id;
        // The width of 8 is padded with blanks: thread 4660 is shown as "    1234". The field
        // therefore has a fixed width, on which the offset in the thread test relies.
        id << std::uppercase << std::hex << std::setw(8) << std::setfill(' ') << ::gettid();
        return date + "   ID(" + id.str() + ") : ";
    }

    platform::VirtualClock m_clock;
    fs::path m_dir, m_file;
};

TEST_F(LogTest, StoresHeaderAndTextWithCarriageReturnsInserted)
{
    const std::string h = Header("2026/ 3/ 7  9:05:04.007");
    struct Case {
        std::string message, stored;
    };
    // A CR is added just where a LF has none before it, also at the very start of a message. The
    // returned count leaves the added ones out: the first case returns 15 and stores 16
    // characters. An empty message still writes its header.
    const Case cases[] = {
        {"User = SERVICE\n", "User = SERVICE\r\n"},
        {"already\r\n", "already\r\n"},
        {"\nleading", "\r\nleading"},
        {"a\n\nb\r\n\rc\n", "a\r\n\r\nb\r\n\rc\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        StartLogFile(m_file.string());
        EXPECT_EQ(LogPrintf("%s", c.message.c_str()), static_cast<int>(c.message.size()));
        EXPECT_EQ(ReadFile(m_file), h + c.stored);
    }
}

TEST_F(LogTest, MessageWithoutLineEndLeavesNextHeaderOnTheSameLine)
{
    StartLogFile(m_file.string());
    LogPrintf("Step %d of %d", 1, 2);
    // 9:05:04.007 plus three hours and 1.234 seconds is 12:05:05.241. The header belongs to a call
    // and not to a line, so "lines" gets none.
    m_clock.Advance(std::chrono::hours(3) + std::chrono::milliseconds(1234));
    LogPrintf("two\nlines\n");
    EXPECT_EQ(ReadFile(m_file), Header("2026/ 3/ 7  9:05:04.007") + "Step 1 of 2" +
                                    Header("2026/ 3/ 7 12:05:05.241") + "two\r\nlines\r\n");
}

TEST_F(LogTest, TextIsBoundedBy1023Characters)
{
    const std::string h = Header("2026/ 3/ 7  9:05:04.007");
    std::string withFeeds(1023, 'x');
    withFeeds[10] = withFeeds[500] = withFeeds[1000] = '\n';
    std::string withFeedsStored = withFeeds;
    // Goes from back to front, so that an insertion doesn't shift the positions still to come.
    for (const size_t at : {1000u, 500u, 10u})
        withFeedsStored.insert(at, "\r");
    withFeedsStored.resize(1023); // loses as many final characters as CRs were inserted

    struct Case {
        std::string message;
        int count;
        std::string stored;
    };
    // The limit applies twice, to the formatted text and again once the CRs are in; the header is
    // not counted. With 1022 characters and a LF, the added CR takes place 1023 and the LF is
    // lost. A message that brings its own CR LF at 1021 fits whole.
    const Case cases[] = {
        {std::string(1023, 'a'), 1023, std::string(1023, 'a')},
        {std::string(1024, 'b'), 1023, std::string(1023, 'b')},
        {std::string(5000, 'c'), 1023, std::string(1023, 'c')},
        {withFeeds, 1023, withFeedsStored},
        {std::string(1022, 'd') + "\n", 1023, std::string(1022, 'd') + "\r"},
        {std::string(1021, 'e') + "\r\n", 1023, std::string(1021, 'e') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.size());
        StartLogFile(m_file.string());
        EXPECT_EQ(LogPrintf("%s", c.message.c_str()), c.count);
        EXPECT_EQ(ReadFile(m_file), h + c.stored);
    }
}

TEST_F(LogTest, StartDeletesTheOldLogAndOffTouchesNothing)
{
    {
        std::ofstream(m_file) << "earlier run\n";
    }
    StartLogFile("");
    // The count is that of the formatted text, 13 here, even with logging off.
    EXPECT_EQ(LogPrintf("not logged %d\n", 7), 13);
    EXPECT_EQ(ReadFile(m_file), "earlier run\n");

    StartLogFile(m_file.string());
    // The old log goes at once, but the new file is created by the first message, with access for
    // its owner alone.
    EXPECT_FALSE(fs::exists(m_file));
    LogPrintf("fresh\n");
    struct stat st{};
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, LinkAtTheLogPathIsNotFollowed)
{
    const fs::path target = m_dir / "target";
    {
        std::ofstream(target) << "keep";
    }
    StartLogFile(m_file.string());
    // The link is made after StartLogFile, which would have removed it. The message is dropped,
    // yet the call returns its usual count.
    fs::create_symlink(target, m_file);
    EXPECT_EQ(LogPrintf("x\n"), 2);
    EXPECT_EQ(ReadFile(target), "keep");
}

} // namespace

namespace {

TEST_F(LogTest, MessagesOfManyThreadsNeverInterleave)
{
    constexpr int kThreads = 4, kEach = 50;
    StartLogFile(m_file.string());
    std::vector<std::thread> threads;
    std::vector<pid_t> ids(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ids[t] = ::gettid();
            for (int i = 0; i < kEach; ++i)
                LogPrintf("thread %d message %d\n", t, i);
        });
    for (auto& th : threads)
        th.join();

    std::istringstream in(ReadFile(m_file));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        int t = -1, i = -1;
        // The header is 41 characters long: 23 for the time, 6 for "   ID(", 8 for the identifier
        // and 4 for ") : ".
        ASSERT_EQ(std::sscanf(line.c_str() + 41, "thread %d message %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        std::ostringstream id;
        id << std::uppercase << std::hex << std::setw(8) << std::setfill(' ') << ids[t];
        // getline takes off the LF but leaves the CR, hence the "\r" in the expected line.
        EXPECT_EQ(line, "2026/ 3/ 7  9:05:04.007   ID(" + id.str() + ") : thread " + std::to_string(t) +
                            " message " + std::to_string(i) + "\r");
        EXPECT_EQ(i, next[t]++); // each thread's messages in its own order
    }
    EXPECT_EQ(lines, kThreads * kEach);
}

} // namespace
