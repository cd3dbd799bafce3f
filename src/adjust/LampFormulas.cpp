/*
 * Works out lamp register and LED values from measured levels, without touching the device.
 * Products are formed in 64 bits, and the offset and gain results are clamped to 0-255;
 * InterpolateLED's is not, so its caller must limit it.
 */
#include "Scanner/Scanner.h"

#include "app/base/Log.h"

#include <algorithm>
#include <cstdint>

int CScanner::GetOffsetRegister_Feeder(int level, int gain, int offset, int target)
{
    LogPrintf("\tGetOffsetRegister_Feeder(%d, %d, %d, %d)\n", level, gain, offset, target);
    // One offset step moves the level by 400/156 codes before the gain (3g + 656)/(351 - g).
    const std::int64_t step = static_cast<std::int64_t>(level - target) * (351 - gain) * 156 /
                              (static_cast<std::int64_t>(gain) * 1200 + 262400);
    // Level 100, target 10, gain 0 and offset 0 give 90 x 351 x 156 / 262400 = 18.
    return static_cast<int>(std::clamp<std::int64_t>(offset + step, 0, 255));
}

int CScanner::GetGainRegister(int level, int gain, int target)
{
    LogPrintf("\tGetGainRegister(%d, %d, %d)\n", level, gain, target);
    const std::int64_t p = static_cast<std::int64_t>(target) * (3 * gain + 656);
    const std::int64_t q = static_cast<std::int64_t>(level) * (351 - gain);
    // Nothing measured at a target of 0: no ratio to correct by.
    if (p + 3 * q == 0)
        return gain;
    // Solves (3g + 656)/(351 - g) = p/q for the new g. Level 1500, target 3000 and gain 0 give 97;
    // level 0 with a positive target gives 351, clamped to 255.
    const std::int64_t g = (p * 351 - q * 656) / (p + 3 * q);
    return static_cast<int>(std::clamp<std::int64_t>(g, 0, 255));
}

int CScanner::InterpolateLED(int lowLed, int lowLevel, int highLed, int highLevel, int target)
{
    // Equal levels would divide by zero below.
    if (target == 0 || lowLevel == highLevel)
        return 0;
    // The straight line through both points: LED 150 at level 300 and 500 at 1000 give 400 for
    // target 800.
    const std::int64_t num = static_cast<std::int64_t>(lowLed) * highLevel +
                             static_cast<std::int64_t>(target) * (highLed - lowLed) -
                             static_cast<std::int64_t>(lowLevel) * highLed;
    return static_cast<int>(num / (highLevel - lowLevel));
}

void CScanner::SubtractFloor(CSumBuf& profile, const CSumBuf& other, std::uint32_t floor)
{
    const std::size_t n = std::min(profile.GetSize(), other.GetSize());
    for (std::size_t i = 0; i < n; ++i) {
        // 64-bit values keep o + floor from wrapping.
        const std::uint64_t v = profile[i], o = other[i];
        profile[i] = v > o + floor ? static_cast<std::uint32_t>(v - o) : floor;
    }
}
