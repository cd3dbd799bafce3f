// Cost of one command on each road to the virtual scanner: (a) a direct call into the
// device, (b) through the still-image transport and the in-process driver, (c) through the
// still-image transport, the driver socket and the serving code of korvo-vscannerd (here
// on threads of this process, so the figures show the protocol and worker cost).
#include "link/STIIF.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/SocketStiServer.h"
#include "platform/sti/StillImage.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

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

// A private runtime folder for the driver sockets and lock files of one benchmark.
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

enum class Road { Direct, InProcess, Socket };

struct Setup {
    explicit Setup(Road road)
    {
        platform::sti::ResetStiDrivers();
        driver = vscanner::CVirtualStiDriver::ForScanner(scanner);
        if (road == Road::InProcess)
            platform::sti::RegisterStiDriver(driver);
        if (road == Road::Socket) {
            server = std::make_unique<platform::sti::CSocketStiServer>(
                platform::sti::StiSocketFolder() + "/qf-7410a.sock", driver, driver->InternalName());
            server->Start();
        }
        if (road != Road::Direct)
            opened = transport.Open();
    }
    ~Setup()
    {
        transport.Close();
        server.reset();
        platform::sti::ResetStiDrivers();
    }
    RuntimeFolder runtime;
    vscanner::CVirtualScanner scanner;
    std::shared_ptr<vscanner::CVirtualStiDriver> driver;
    std::unique_ptr<platform::sti::CSocketStiServer> server;
    BenchSTIIF transport;
    bool opened = false;
};

void NoData(benchmark::State& state, Road road)
{
    Setup s(road);
    if (road != Road::Direct && !s.opened) {
        state.SkipWithError("device did not open");
        return;
    }
    const CCDB cdb(kTestUnitReady, sizeof kTestUnitReady);
    for (auto _ : state) {
        if (road == Road::Direct)
            benchmark::DoNotOptimize(s.scanner.Execute(kTestUnitReady, {}, 0));
        else
            benchmark::DoNotOptimize(s.transport.Command(cdb));
    }
}

void DataIn1MiB(benchmark::State& state, Road road)
{
    Setup s(road);
    if (road != Road::Direct && !s.opened) {
        state.SkipWithError("device did not open");
        return;
    }
    const CCDB cdb(kRead1MiB, sizeof kRead1MiB);
    CMsgBuffer buffer(kMiB);
    for (auto _ : state) {
        if (road == Road::Direct) {
            auto r = s.scanner.Execute(kRead1MiB, {}, kMiB);
            if (r.dataIn.size() != kMiB) {
                state.SkipWithError("short read");
                break;
            }
            benchmark::DoNotOptimize(r);
        } else {
            s.transport.ExecuteRead(cdb, buffer);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kMiB);
}

} // namespace

BENCHMARK_CAPTURE(NoData, a_direct, Road::Direct);
BENCHMARK_CAPTURE(NoData, b_sti_in_process, Road::InProcess);
BENCHMARK_CAPTURE(NoData, c_sti_socket, Road::Socket);
BENCHMARK_CAPTURE(DataIn1MiB, a_direct, Road::Direct);
BENCHMARK_CAPTURE(DataIn1MiB, b_sti_in_process, Road::InProcess);
BENCHMARK_CAPTURE(DataIn1MiB, c_sti_socket, Road::Socket);
