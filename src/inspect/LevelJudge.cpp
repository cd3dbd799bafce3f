/*
 * Judges a stream of level samples: 0 for passed, -1 for failed, 1 for still undecided. A pass
 * needs an unbroken run in range, a failure enough time and samples since the first one.
 */
#include "inspect/LevelJudge.h"

#include <algorithm>

namespace {

int Clamp(int v)
{
    return std::clamp(v, 0, 255);
}

} // namespace

CLevelJudge::CLevelJudge(const Limits& limits) : m_limits(limits)
{
    m_limits.sonicMin = Clamp(limits.sonicMin);
    m_limits.sonicMax = Clamp(limits.sonicMax);
    m_limits.noiseMin = Clamp(limits.noiseMin);
    m_limits.noiseMax = Clamp(limits.noiseMax);
}

int CLevelJudge::Update(std::uint8_t sonic, std::uint8_t noise, std::uint32_t t)
{
    if (m_total == 0)
        m_start = t;
    bool inRange = noise >= m_limits.noiseMin && noise <= m_limits.noiseMax;
    if (inRange)
        inRange = m_limits.sonicMinOnly ? sonic >= m_limits.sonicMin
                                        : sonic >= m_limits.sonicMin && sonic <= m_limits.sonicMax;
    if (inRange) {
        if (m_passStart == 0)
            m_passStart = t;
        else if (t - m_passStart > m_limits.passHoldMs && m_passSamples > m_limits.passSamples)
            return 0;
        ++m_passSamples;
    } else {
        m_passStart = 0;
        m_passSamples = 0;
    }
    // A sample in range has just raised m_passSamples, so failure can fall only on a sample out of
    // range; a run under way at the time limit may still pass.
    if (t - m_start > m_limits.failMs && m_total > m_limits.failSamples && m_passSamples == 0)
        return -1;
    ++m_total;
    return 1;
}
