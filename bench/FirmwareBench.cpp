// A firmware load of a 1 MiB main image (blocks 1 to 19 of the flash map) through the tool's
// own road: the file read and checked, the blocks built, and each block erased, written,
// read back and compared through the still-image transport, on the worker and writer
// threads. The settle and pause waits are set to nothing: they are fixed waits, not work.
//
// Firmware/Load1MiB/in_process: against the in-process virtual scanner; goal at most 1 s per
// load. Firmware/Load1MiB/usb_link: the same scanner behind the simulated USB 2.0 link;
// share_pct is the tool's own share of the load's time, 100 x (load time - time inside the
// link) / load time, goal at most 10 %.
#include "BenchRuntimeFolder.h"
#include "Scanner/ScannerKorvo.h"
#include "firmware/image/FirmwareImage.h"
#include "firmware/FirmwareLoad.h"
#include "platform/sti/StiDriver.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/SimulatedUsbLink.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr std::uint32_t kImageStart = 0x10000000;
constexpr std::uint32_t kImageSize = 0x100000;

// The time commands spend beyond this point: in the link and the device.
class TimedTarget final : public vscanner::IScsiTarget {
public:
    explicit TimedTarget(vscanner::IScsiTarget& inner) : m_inner(inner) {}
    vscanner::CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                    std::size_t dataInLength) override
    {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = m_inner.Execute(cdb, dataOut, dataInLength);
        const auto spent = std::chrono::steady_clock::now() - t0;
        std::lock_guard lk(m_mutex);
        m_spent += spent;
        return r;
    }
    std::chrono::duration<double> Take()
    {
        std::lock_guard lk(m_mutex);
        const auto s = m_spent;
        m_spent = {};
        return s;
    }

private:
    vscanner::IScsiTarget& m_inner;
    std::mutex m_mutex;
    std::chrono::steady_clock::duration m_spent{};
};

// An S3 image file of 1 MiB in 32-byte lines, as image tools write them.
std::string WriteImageFile(const std::string& folder)
{
    const std::string path = folder + "/main.mot";
    std::ofstream out(path, std::ios::binary);
    out << "S00F000068656C6C6F202020202000003C\n";
    char line[96];
    for (std::uint32_t off = 0; off < kImageSize; off += 32) {
        const std::uint32_t a = kImageStart + off;
        unsigned sum = 37 + (a >> 24) + ((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF);
        int n = std::snprintf(line, sizeof line, "S325%08X", static_cast<unsigned>(a));
        for (std::uint32_t i = 0; i < 32; ++i) {
            const unsigned b = ((a + i) * 2654435761u) >> 24;
            sum += b;
            n += std::snprintf(line + n, sizeof line - std::size_t(n), "%02X", b);
        }
        std::snprintf(line + n, sizeof line - std::size_t(n), "%02X\n", ~sum & 0xFFu);
        out << line;
    }
    out << "S70500000000FA\n";
    return path;
}

void Load1MiB(benchmark::State& state, bool usbLink)
{
    RuntimeFolder runtime;
    vscanner::ScannerConfig config;
    config.bootEntryBusy = std::chrono::milliseconds(0);
    vscanner::CVirtualScanner device(config);
    vscanner::CSimulatedUsbLink link(device);
    TimedTarget timed(usbLink ? static_cast<vscanner::IScsiTarget&>(link) : device);
    const vscanner::DeviceIdentity id = device.Identity();
    auto driver = std::make_shared<vscanner::CVirtualStiDriver>(
        timed, vscanner::CVirtualStiDriver::Identity{id.friendlyName, id.product, id.usbVendorId, id.usbProductId},
        [&device] { return device.IsPresent(); });
    platform::sti::ResetStiDrivers();
    platform::sti::RegisterStiDriver(driver);
    const std::string path = WriteImageFile(runtime.path);
    {
        CScannerKorvo scanner;
        if (!scanner.ConnectByName("STI\\" + id.friendlyName)) {
            state.SkipWithError("the virtual scanner did not connect");
            return;
        }
        scanner.EnterBootMode();
        scanner.SetBootMode(true);
        double loadSeconds = 0, linkSeconds = 0;
        bool failed = false;
        for (auto _ : state) {
            timed.Take();
            const auto t0 = std::chrono::steady_clock::now();
            CFirmwareImage image;
            if (image.Load(path)) {
                failed = true;
                break;
            }
            CFirmwareLoad load(scanner, std::move(image), CFirmwareLoad::Times{std::chrono::milliseconds(0),
                                                                               std::chrono::milliseconds(0)});
            failed = !load.Start() || load.Join() != 1;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            state.SetIterationTime(seconds);
            loadSeconds += seconds;
            linkSeconds += timed.Take().count();
            if (failed)
                break;
        }
        if (failed)
            state.SkipWithError("the load did not verify");
        const double n = double(state.iterations());
        state.counters["load_ms"] = n > 0 ? 1e3 * loadSeconds / n : 0.0;
        state.counters["link_ms"] = n > 0 ? 1e3 * linkSeconds / n : 0.0;
        state.counters["share_pct"] = loadSeconds > 0 ? 100.0 * (loadSeconds - linkSeconds) / loadSeconds : 0.0;
        state.SetBytesProcessed(std::int64_t(state.iterations()) * kImageSize);
        scanner.Close();
    }
    platform::sti::ResetStiDrivers();
}

} // namespace

BENCHMARK_CAPTURE(Load1MiB, in_process, false)
    ->Name("Firmware/Load1MiB/in_process")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(Load1MiB, usb_link, true)
    ->Name("Firmware/Load1MiB/usb_link")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
