/*
 * Holds the LED runs in a fixed array, numbered from 1 outside and from 0 inside; the constructor
 * sets the identifiers, and later calls change only the targets.
 */
#include "adjust/LightAdjustment.h"

#include <stdexcept>
#include <string>

CLEDAdjustment::CLEDAdjustment()
{
    // Run 1 gets identifiers 23 and 24, run 6 gets 33 and 34.
    for (int i = 0; i < kRuns; ++i)
        m_runs[static_cast<std::size_t>(i)] = {0, 0, 23 + 2 * i, 24 + 2 * i};
}

const LightRun& CLEDAdjustment::GetRun(int run) const
{
    if (run < 1 || run > kRuns)
        throw std::out_of_range("LED run " + std::to_string(run));
    return m_runs[static_cast<std::size_t>(run - 1)];
}

void CLEDAdjustment::SetTargets(int run, int frontTarget, int backTarget)
{
    if (run < 1 || run > kRuns)
        throw std::out_of_range("LED run " + std::to_string(run));
    m_runs[static_cast<std::size_t>(run - 1)].frontTarget = frontTarget;
    m_runs[static_cast<std::size_t>(run - 1)].backTarget = backTarget;
}

void CLEDAdjustment::ClearTargets()
{
    for (LightRun& r : m_runs)
        r.frontTarget = r.backTarget = 0;
}
