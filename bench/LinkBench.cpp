// Cost of one command on each road to the virtual scanner: (a) a direct call into the
// device, (b) through the still-image transport and the in-process driver, (c) through the
// still-image transport, the driver socket and a korvo-vscannerd process.
//
// Wall time counts (UseRealTime): the hand-off between threads and processes is the cost
// being measured. Run with repetitions and read the median. Each case also reports
// cmd_p50_us, the median of single commands timed one by one after the timed loop, which
// a descheduled thread on a busy machine disturbs less than the mean of a repetition.
//
// Two parts of road (b) are also timed alone, to show where its time goes: the hand-off
// to the still-image thread and back with no work (Parts/hand_off), and the driver's
// escape on the calling thread with no hand-off (Parts/driver_escape).
#include "link/STIIF.h"
#include "link/StiWorker.h"
#include "platform/sti/EscapeRecords.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/StillImage.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
// READ MEMORY of 1 MiB from the flash window.
const std::uint8_t kRead1MiB[10] = {0x3B, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0};
constexpr std::uint32_t kMiB = 1u << 20;

class BenchSTIIF : public CSTIIF {
public:
    ~BenchSTIIF() override { Close(); }
    std::string GetCandidateName(int index) override { return index == 0 ? "STI\\NORVANE QF-7410A USB" : ""; }
};

// A private runtime folder for the driver sockets and lock files of one benchmark; this
// process and the daemon it starts both find it through XDG_RUNTIME_DIR.
struct RuntimeFolder {
    RuntimeFolder()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "korvo-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()))
            path = templ;
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// korvo-vscannerd as a child process: started without a shell, ready once it has printed
// its "ready" line, stopped with SIGTERM.
class DaemonProcess {
public:
    DaemonProcess(const std::string& runtimeFolder, std::string& error)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            error = std::strerror(errno);
            return;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + runtimeFolder);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = KORVO_VSCANNERD;
        std::string model = "QF-7410A";
        std::string modelOption = "--model";
        char* argv[] = {program.data(), modelOption.data(), model.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const int rc = posix_spawn(&m_pid, program.c_str(), &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        if (rc != 0) {
            m_pid = -1;
            ::close(out[0]);
            error = program + ": " + std::strerror(rc);
            return;
        }
        m_stdout = out[0];
        const std::string line = ReadLine(std::chrono::seconds(20));
        if (line.rfind("ready ", 0) != 0)
            error = "korvo-vscannerd did not become ready";
    }
    ~DaemonProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
    }

private:
    std::string ReadLine(std::chrono::milliseconds limit)
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p {m_stdout, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return line;
            char c;
            if (::read(m_stdout, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }
    pid_t m_pid = -1;
    int m_stdout = -1;
};

enum class Road { Direct, InProcess, Socket };

struct Setup {
    explicit Setup(Road road)
    {
        platform::sti::ResetStiDrivers();
        if (road == Road::InProcess) {
            driver = vscanner::CVirtualStiDriver::ForScanner(scanner);
            platform::sti::RegisterStiDriver(driver);
        }
        if (road == Road::Socket) {
            daemon = std::make_unique<DaemonProcess>(runtime.path, error);
            if (!error.empty())
                return;
        }
        if (road != Road::Direct && !transport.Open())
            error = "device did not open";
    }
    ~Setup()
    {
        transport.Close();
        daemon.reset();
        platform::sti::ResetStiDrivers();
    }
    RuntimeFolder runtime;
    vscanner::CVirtualScanner scanner;
    std::shared_ptr<vscanner::CVirtualStiDriver> driver;
    std::unique_ptr<DaemonProcess> daemon;
    BenchSTIIF transport;
    std::string error;
};

// Times `samples` single commands one by one and reports their median in microseconds.
template <class F>
void ReportCommandMedian(benchmark::State& state, F&& command, int samples)
{
    std::vector<double> us;
    us.reserve(std::size_t(samples));
    for (int i = 0; i < samples; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        command();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(us.begin(), us.begin() + samples / 2, us.end());
    state.counters["cmd_p50_us"] = us[std::size_t(samples / 2)];
}

void NoData(benchmark::State& state, Road road)
{
    Setup s(road);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const CCDB cdb(kTestUnitReady, sizeof kTestUnitReady);
    auto command = [&] {
        if (road == Road::Direct)
            benchmark::DoNotOptimize(s.scanner.Execute(kTestUnitReady, {}, 0));
        else
            benchmark::DoNotOptimize(s.transport.Command(cdb));
    };
    for (auto _ : state)
        command();
    ReportCommandMedian(state, command, 2001);
}

void DataIn1MiB(benchmark::State& state, Road road)
{
    Setup s(road);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const CCDB cdb(kRead1MiB, sizeof kRead1MiB);
    CMsgBuffer buffer(kMiB);
    bool shortRead = false;
    auto command = [&] {
        if (road == Road::Direct) {
            auto r = s.scanner.Execute(kRead1MiB, {}, kMiB);
            shortRead |= r.dataIn.size() != kMiB;
            benchmark::DoNotOptimize(r);
        } else {
            s.transport.ExecuteRead(cdb, buffer);
        }
    };
    for (auto _ : state)
        command();
    if (shortRead) {
        state.SkipWithError("short read");
        return;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kMiB);
    ReportCommandMedian(state, command, 101);
}

void HandOff(benchmark::State& state)
{
    StiWorker worker;
    worker.Start();
    for (auto _ : state) // an operation the thread refuses at once
        benchmark::DoNotOptimize(worker.Call(StiWorker::GetDeviceValue));
    worker.Stop();
}

void DriverEscape(benchmark::State& state)
{
    using namespace platform::sti;
    vscanner::CVirtualScanner scanner;
    auto driver = vscanner::CVirtualStiDriver::ForScanner(scanner);
    std::uint8_t request[kInlineMinSize];
    std::uint8_t reply[kInlineMinReplySize];
    std::uint32_t returned = 0;
    for (auto _ : state) {
        BuildInlineRequest(EscapeDirection::None, kTestUnitReady, {}, 0, request);
        PrepareInlineReply(EscapeDirection::None, 0, reply);
        benchmark::DoNotOptimize(driver->Escape(nullptr, kEscapeExecute, request, reply, returned));
    }
    if (GetLe32(reply) != 1)
        state.SkipWithError("the command failed");
}

} // namespace

BENCHMARK_CAPTURE(NoData, a_direct, Road::Direct)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(NoData, b_sti_in_process, Road::InProcess)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(NoData, c_sti_socket, Road::Socket)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(DataIn1MiB, a_direct, Road::Direct)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(DataIn1MiB, b_sti_in_process, Road::InProcess)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(DataIn1MiB, c_sti_socket, Road::Socket)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HandOff)->Name("Parts/hand_off")->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(DriverEscape)->Name("Parts/driver_escape")->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
