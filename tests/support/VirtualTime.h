#pragma once

// Virtual time for dialog tests on the headless backend: the clock moves from timer to timer,
// and what other threads posted meanwhile is delivered at each stop.

#include "platform/Clock.h"
#include "ui/WindowManager.h"

#include <chrono>

namespace testsupport {

// Moves the clock to the next timer that is due after now, but not past until.
inline void AdvanceToNextTimer(platform::VirtualClock& clock, decltype(clock.Now()) until)
{
    const auto now = clock.Now();
    auto next = until;
    if (auto due = ui::CWindowManager::Get().NextTimerDue(); due && *due < next && *due > now)
        next = *due;
    if (next > now)
        clock.Advance(next - now);
}

// Delivers what is due and moves the clock to the next timer, until d has passed (or the run
// was aborted). Posts made while the clock moves are delivered at the next timer or at the end.
inline void PassVirtualTime(platform::VirtualClock& clock, std::chrono::milliseconds d)
{
    auto& wm = ui::CWindowManager::Get();
    const auto end = clock.Now() + d;
    for (;;) {
        wm.DeliverAll();
        if (clock.Now() >= end || wm.Aborted())
            break;
        AdvanceToNextTimer(clock, end);
    }
}

} // namespace testsupport
