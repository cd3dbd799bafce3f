#include "platform/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The probe's record of every run: one vector per run.
std::vector<std::vector<std::string>> ReadRuns(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::vector<std::string>> runs(1);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "--")
            runs.emplace_back();
        else
            runs.back().push_back(line);
    }
    runs.pop_back();
    return runs;
}

struct ProbeFolder {
    ProbeFolder()
    {
        char pattern[] = "/tmp/korvo-run-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        setenv("KORVO_HANDOVER_RECORD", (dir / "argv").c_str(), 1);
    }
    ~ProbeFolder()
    {
        unsetenv("KORVO_HANDOVER_RECORD");
        unsetenv("KORVO_HANDOVER_EXIT");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST(RunProgram, ArgumentsReachTheProgramVerbatimAndItIsWaitedFor)
{
    ProbeFolder f;
    // Blanks, quotes and shell characters stay one argument each: no shell reads them.
    const std::vector<std::string> argv = {KORVO_HANDOVER_PROBE, "/ISISDriverName:QF7010A.pxn", "a b",
                                           "\"q\"", "$(touch x); *"};
    const auto run = platform::RunProgramAndWait(argv);
    ASSERT_TRUE(run.started) << run.Text(argv[0]);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    // The record is complete when the call returns: the program has ended.
    EXPECT_EQ(ReadRuns(f.dir / "argv"), (std::vector<std::vector<std::string>>{argv}));
    EXPECT_FALSE(fs::exists("x"));
}

TEST(RunProgram, ExitCodeAndFailedStartAreTold)
{
    ProbeFolder f;
    setenv("KORVO_HANDOVER_EXIT", "7", 1);
    const auto run = platform::RunProgramAndWait({KORVO_HANDOVER_PROBE});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(run.Text("probe"), "probe ended with exit code 7");

    const auto missing = platform::RunProgramAndWait({(f.dir / "no-such-program").string()});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_NE(missing.Text("x").find("could not start x"), std::string::npos);
}

TEST(RunProgram, OpenDescriptorsAreNotInherited)
{
    ProbeFolder f;
    // A descriptor without close-on-exec would reach the program: ls of /proc/self/fd shows
    // what the program holds.
    const int opened = open((f.dir / "held").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(opened, 0);
    // A number above any the program opens itself.
    const int fd = fcntl(opened, F_DUPFD, 100);
    close(opened);
    ASSERT_GE(fd, 100);
    const std::string out = (f.dir / "fds").string();
    // ls writes to the file through its standard output: the descriptor is given by dup2.
    const int saved = dup(1);
    const int outFd = open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(outFd, 0);
    dup2(outFd, 1);
    const auto run = platform::RunProgramAndWait({"/bin/ls", "/proc/self/fd"});
    dup2(saved, 1);
    close(saved);
    close(outFd);
    close(fd);
    ASSERT_TRUE(run.started) << run.Text("/bin/ls");
    std::ifstream in(out);
    std::vector<std::string> fds;
    for (std::string line; std::getline(in, line);)
        fds.push_back(line);
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(fd)), 0) << "the held descriptor leaked";
}

} // namespace
