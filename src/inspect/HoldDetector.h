#pragma once

#include <array>
#include <cstdint>
#include <mutex>

// Debounces the 32 signals of a status word: a bit counts as detected once it has been set
// for longer than the hold time (ms) and in more samples than the threshold, without a
// sample in between that had it clear.
class CHoldDetector {
public:
    CHoldDetector(std::uint32_t holdMs, std::uint32_t sampleThreshold);

    // One sample of the word at tick t (ms); returns the bits detected by this sample.
    std::uint32_t Update(std::uint32_t word, std::uint32_t t);

private:
    struct Bit {
        std::uint32_t firstSeen = 0; // 0: not seen
        std::uint32_t samples = 0;
    };
    std::mutex m_lock;
    std::array<Bit, 32> m_bits{};
    std::uint32_t m_holdMs;
    std::uint32_t m_threshold;
};
