#pragma once

#include <cstdint>

// Judges the ultrasonic sensor's sonic and noise levels: passed once the levels have stayed
// in range longer than the pass hold time and in more samples than the pass threshold;
// failed once the fail time and fail threshold have passed while the current run of in-range
// samples is empty.
class CLevelJudge {
public:
    struct Limits {
        std::uint32_t passHoldMs = 2000, passSamples = 10;
        std::uint32_t failMs = 5000, failSamples = 50;
        int sonicMin = 118, sonicMax = 138;
        int noiseMin = 0, noiseMax = 20;
        // Only a minimum for the sonic level (the models of the third group).
        bool sonicMinOnly = false;
    };
    explicit CLevelJudge(const Limits& limits);

    // 0 passed, -1 failed, 1 go on.
    int Update(std::uint8_t sonic, std::uint8_t noise, std::uint32_t t);

private:
    Limits m_limits;
    std::uint32_t m_passStart = 0;
    std::uint32_t m_passSamples = 0;
    std::uint32_t m_start = 0;
    std::uint64_t m_total = 0;
};
