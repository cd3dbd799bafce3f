// The line-average scan's arithmetic on raw data: 12-bit samples unpacked and summed per
// pixel, on 1 MiB blocks (one READ each) of 600-dpi duplex gray measurement lines that stay
// in the cache. Reported as raw bytes per second; the goal is at least a quarter of
// Pipeline/Memcpy's rate (PipelineBench.cpp) in the same run.
#include "pipeline/Packed12.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kBlock = 1u << 20;

std::vector<std::uint8_t> RawBlock()
{
    std::vector<std::uint8_t> block(kBlock);
    std::uint32_t x = 1;
    for (auto& b : block) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return block;
}

void Unpack12AndSum(benchmark::State& state)
{
    const std::size_t samples = 2 * 5616; // both sides of a 600-dpi line
    const std::size_t bytesPerLine = Packed12Bytes(samples);
    const std::size_t lines = kBlock / bytesPerLine;
    const std::vector<std::uint8_t> block = RawBlock();
    CPacked12Sums sums(samples);
    for (auto _ : state) {
        sums.AddLines(block.data(), bytesPerLine, lines);
        benchmark::ClobberMemory();
    }
    std::vector<std::uint32_t> out(samples);
    sums.Sums(out.data());
    benchmark::DoNotOptimize(out.data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(lines * bytesPerLine));
}

} // namespace

BENCHMARK(Unpack12AndSum)->Name("Pipeline/Unpack12AndSum");
