// The lamp values of a measurement, kept so that a later one runs under the same light.
#include "Scanner/Scanner.h"

#include <cstring>

CScanner::LampSnapshot CScanner::SaveLampSettings() const
{
    LampSnapshot s{};
    std::memcpy(s.led, led[kLedCurrent], sizeof s.led);
    std::memcpy(s.gain, gain[kGainCurrent], sizeof s.gain);
    std::memcpy(s.offset, offset[kGainCurrent], sizeof s.offset);
    return s;
}

void CScanner::RestoreLampSettings(const LampSnapshot& s)
{
    std::memcpy(led[kLedCurrent], s.led, sizeof s.led);
    std::memcpy(gain[kGainCurrent], s.gain, sizeof s.gain);
    std::memcpy(offset[kGainCurrent], s.offset, sizeof s.offset);
}
