// How fast the virtual scanner makes image data: one full-length page of an A4 sheet at
// 600 dpi, both sides, 8-bit gray, with sensor noise, read in the tool's 1 MiB blocks
// straight from the device (no transport). Reported as bytes per second; the goal is at
// least 800 MB/s in a Release build, so that the whole pipeline has room above it.
#include "vscanner/VirtualScanner.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Cdb10(std::uint8_t op, std::uint32_t field, std::uint32_t length)
{
    return {op,
            0,
            static_cast<std::uint8_t>(field >> 24),
            static_cast<std::uint8_t>(field >> 16),
            static_cast<std::uint8_t>(field >> 8),
            static_cast<std::uint8_t>(field),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0};
}

Bytes Window(std::uint8_t id)
{
    Bytes w(52, 0);
    w[7] = 0x2C;
    w[8] = id;
    w[10] = 600 >> 8, w[11] = 600 & 0xFF;  // 600 dpi
    w[12] = 600 >> 8, w[13] = 600 & 0xFF;
    const std::uint32_t width = 5616 * 2;   // the whole sensor, in 1/1200 inch
    w[22] = static_cast<std::uint8_t>(width >> 24), w[23] = static_cast<std::uint8_t>(width >> 16);
    w[24] = static_cast<std::uint8_t>(width >> 8), w[25] = static_cast<std::uint8_t>(width);
    w[33] = 2;  // gray
    w[34] = 8;
    w[37] = 0x10;
    return w;
}

void RenderPage600Duplex(benchmark::State& state)
{
    vscanner::CVirtualScanner scanner;
    scanner.SetEndlessTray(true);
    Bytes mode(20, 0);
    mode[4] = 0x32, mode[5] = 0x0E, mode[6] = 2, mode[7] = 1, mode[10] = 0x20;  // duplex, full length
    scanner.Execute(Bytes{0xD6, 0x10, 0, 0, 20, 0}, mode, 0);
    scanner.Execute(Cdb10(0x24, 0, 52), Window(0), 0);
    scanner.Execute(Cdb10(0x24, 0, 52), Window(1), 0);
    const Bytes read = Cdb10(0x28, 0, 1u << 20);
    const Bytes scan{0x1B, 0, 0, 0, 2, 0};
    const Bytes ids{0, 1};
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (scanner.Execute(scan, ids, 0).status != vscanner::ScsiStatus::Good) {
            state.SkipWithError("SCAN failed");
            break;
        }
        for (;;) {
            const auto r = scanner.Execute(read, {}, 1u << 20);
            bytes += static_cast<std::int64_t>(r.dataIn.size());
            benchmark::DoNotOptimize(r.dataIn.data());
            if (r.status != vscanner::ScsiStatus::Good) {
                break;  // the end of the page
            }
        }
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(RenderPage600Duplex)->Name("VScanner/RenderPage600Duplex")->Unit(benchmark::kMillisecond);

} // namespace
