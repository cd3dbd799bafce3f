#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <cstdint>

// The millisecond tick count of the project clock, in 32 bits as the hold and level judges
// compare it. Never 0, which the judges take for "not seen".
inline std::uint32_t CheckTick()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        platform::GetClock().Now().time_since_epoch()).count();
    const auto t = static_cast<std::uint32_t>(ms);
    return t == 0 ? 1 : t;
}
