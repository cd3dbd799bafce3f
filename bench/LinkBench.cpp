// The tool's share of a command's time over a simulated USB 2.0 link (375 us per command,
// data at 40 MB/s): share = (time through CSTIIF - time of a direct call into the same
// simulated device) / time through CSTIIF. Each iteration times one direct call and one
// call through the transport, alternately, so both see the same machine; the iteration's
// time is the transport's. Two roads: the in-process driver, and the driver socket to a
// korvo-vscannerd started with --usb-link (the direct call then goes into a link of this
// process: the same device and the same timing).
//
// Parts/hand_off times a task to the still-image thread and back with no work: the fixed
// cost that the share of the command without data is mostly made of.
#include "BenchRuntimeFolder.h"
#include "link/STIIF.h"
#include "link/StiWorker.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/StillImage.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/SimulatedUsbLink.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <benchmark/benchmark.h>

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
        std::string usbLink = "--usb-link";
        char* argv[] = {program.data(), modelOption.data(), model.data(), usbLink.data(), nullptr};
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

enum class Road { InProcess, Socket };

struct Setup {
    explicit Setup(Road road)
    {
        platform::sti::ResetStiDrivers();
        if (road == Road::InProcess) {
            driver = vscanner::CVirtualStiDriver::ForScanner(scanner, &link);
            platform::sti::RegisterStiDriver(driver);
        } else {
            daemon = std::make_unique<DaemonProcess>(runtime.path, error);
            if (!error.empty())
                return;
        }
        if (!transport.Open())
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
    vscanner::CSimulatedUsbLink link{scanner};
    std::shared_ptr<vscanner::CVirtualStiDriver> driver;
    std::unique_ptr<DaemonProcess> daemon;
    BenchSTIIF transport;
    std::string error;
};

// Times `direct` and `throughTool` alternately; reports the tool's share and both means.
template <class Direct, class Tool>
void MeasureShare(benchmark::State& state, Direct&& direct, Tool&& throughTool)
{
    using Clock = std::chrono::steady_clock;
    double directTotal = 0, toolTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        direct();
        const auto t1 = Clock::now();
        throughTool();
        const auto t2 = Clock::now();
        directTotal += std::chrono::duration<double>(t1 - t0).count();
        const double tool = std::chrono::duration<double>(t2 - t1).count();
        toolTotal += tool;
        state.SetIterationTime(tool);
    }
    const double n = double(state.iterations());
    state.counters["share_pct"] = toolTotal > 0 ? 100.0 * (toolTotal - directTotal) / toolTotal : 0.0;
    state.counters["direct_us"] = n > 0 ? 1e6 * directTotal / n : 0.0;
    state.counters["tool_us"] = n > 0 ? 1e6 * toolTotal / n : 0.0;
}

void NoData(benchmark::State& state, Road road)
{
    Setup s(road);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const CCDB cdb(kTestUnitReady, sizeof kTestUnitReady);
    MeasureShare(
        state, [&] { benchmark::DoNotOptimize(s.link.Execute(kTestUnitReady, {}, 0)); },
        [&] { benchmark::DoNotOptimize(s.transport.Command(cdb)); });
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
    MeasureShare(
        state,
        [&] {
            auto r = s.link.Execute(kRead1MiB, {}, kMiB);
            shortRead |= r.dataIn.size() != kMiB;
            benchmark::DoNotOptimize(r);
        },
        [&] { s.transport.ExecuteRead(cdb, buffer); });
    if (shortRead)
        state.SkipWithError("short read");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kMiB);
}

void HandOff(benchmark::State& state)
{
    StiWorker worker;
    worker.Start();
    for (auto _ : state) // a task with nothing to do: no still-image object exists
        benchmark::DoNotOptimize(worker.ReleaseInstance());
    worker.Stop();
}

} // namespace

BENCHMARK_CAPTURE(NoData, in_process, Road::InProcess)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(NoData, socket_daemon, Road::Socket)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(DataIn1MiB, in_process, Road::InProcess)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(DataIn1MiB, socket_daemon, Road::Socket)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HandOff)->Name("Parts/hand_off")->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
