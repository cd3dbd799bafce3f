// The scan pipeline's speed, on 1 MiB buffers in a warm cache:
//   Pipeline/Memcpy         copying 1 MiB: the yardstick;
//   Pipeline/LineToPixel    1 MiB of raw 600 dpi duplex lines into pixels: goal at least 30 %
//                           of Memcpy's bytes per second;
//   Pipeline/Page600Duplex  a whole 600 dpi duplex page of the full length from the
//                           in-process virtual scanner through CSTIIF, the reader, the
//                           converter and page assembly: goal at least 400 MB/s of raw data.
//                           Counter peak_rss_x_page: the resident memory the first page
//                           gained at its peak (peak after it minus what was resident before
//                           it), in units of the page image's bytes; goal at most 2.2.
#include "BenchRuntimeFolder.h"
#include "Scanner/ScannerKorvo.h"
#include "pipeline/LineToPixel.h"
#include "pipeline/core/Image.h"
#include "platform/ResidentMemory.h"
#include "platform/sti/StillImage.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1u << 20;

std::vector<std::uint8_t> RandomBytes(std::size_t n)
{
    std::mt19937 rng(42);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

void Memcpy(benchmark::State& state)
{
    const std::vector<std::uint8_t> from = RandomBytes(kMiB);
    std::vector<std::uint8_t> to(kMiB);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kMiB);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kMiB));
}

void LineToPixel(benchmark::State& state)
{
    tagSETTING s{};
    s.duplex = 1;
    s.xResolution = s.yResolution = 600;
    s.width = 5616;
    s.bytesPerLine = 2 * 5616;
    s.bitsPerSample = 8;
    s.channels = 1;
    const std::vector<std::uint8_t> raw = RandomBytes(kMiB);
    CByteArray block(kMiB);
    std::memcpy(block.GetData(), raw.data(), kMiB);
    linetopixel::CLineConverter converter(s, 0);
    CByteArray carry;
    for (auto _ : state) {
        carry.RemoveAll();
        auto strip = converter.Convert(carry, block);
        benchmark::DoNotOptimize(strip->GetBits());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kMiB));
}

void Page600Duplex(benchmark::State& state)
{
    RuntimeFolder runtime;
    platform::sti::ResetStiDrivers();
    vscanner::CVirtualScanner device;
    device.SetEndlessTray(true);
    auto driver = vscanner::CVirtualStiDriver::ForScanner(device);
    platform::sti::RegisterStiDriver(driver);
    {
        CScannerKorvo scanner;
        if (!scanner.ConnectByName("STI\\" + device.Identity().friendlyName)) {
            state.SkipWithError("the virtual scanner did not connect");
        } else {
            scanner.duplex = 1;
            scanner.SetResolution(600, 600);
            std::int64_t bytes = 0;
            double gain = -1;
            for (auto _ : state) {
                CImage page;
                const std::size_t before = platform::CurrentResidentBytes();
                scanner.ScanPage(page);
                if (gain < 0 && page.GetImageSize() > 0) {
                    const std::size_t peak = platform::PeakResidentBytes();
                    gain = peak > before ? static_cast<double>(peak - before) / static_cast<double>(page.GetImageSize()) : 0;
                }
                bytes += static_cast<std::int64_t>(page.GetImageSize());  // as many as the raw lines
                benchmark::DoNotOptimize(page.GetBits());
            }
            state.SetBytesProcessed(bytes);
            state.counters["peak_rss_x_page"] = gain;
            state.counters["page_MB"] = static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
        }
    }
    platform::sti::ResetStiDrivers();
}

BENCHMARK(Memcpy)->Name("Pipeline/Memcpy");
BENCHMARK(LineToPixel)->Name("Pipeline/LineToPixel");
BENCHMARK(Page600Duplex)->Name("Pipeline/Page600Duplex")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
