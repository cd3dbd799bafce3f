#pragma once

#include <cstdint>
#include <random>

namespace vscanner {

// The model's only source of randomness: everything comes from one seed, so the same seed
// gives the same run.
class CSeededRandom {
public:
    explicit CSeededRandom(std::uint64_t seed) : m_engine(seed) {}

    // Uniform integer in [lo, hi].
    int Between(int lo, int hi)
    {
        const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<int>(m_engine() % span);
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(m_engine() & 0xFF); }

private:
    std::mt19937_64 m_engine;
};

} // namespace vscanner
