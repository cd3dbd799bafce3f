#pragma once

#include "platform/Clock.h"
#include "vscanner/ScannerConfig.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vscanner {

// Which program the scanner runs and whether it is on the bus. A reset takes the device
// away; it re-appears after a delay (or never, as a fault), in main firmware when the flash
// holds a valid image, otherwise in its boot program. Time is read from the clock only when
// asked, so the model needs no thread of its own.
class CFirmwareState {
public:
    using TimePoint = platform::IClock::TimePoint;
    using Duration = platform::IClock::Duration;

    CFirmwareState(std::string mainRevision, std::string bootRevision);

    FirmwareMode Mode() const { return m_mode; }
    const std::string& Revision() const;
    const std::string& MainRevision() const { return m_mainRevision; }
    void SetMainRevision(std::string revision) { m_mainRevision = std::move(revision); }

    bool IsPresent() const { return m_present; }
    std::uint64_t Generation() const { return m_generation; }
    std::optional<TimePoint> PendingArrival() const { return m_arrival; }

    // 65h: the boot program starts at once on the same connection; it answers "becoming
    // ready" until now + busy.
    void EnterBoot(TimePoint now, Duration busy);
    bool IsBusy(TimePoint now) const { return now < m_busyUntil; }

    // C7h: leave the bus now; come back at now + delay unless noReturn.
    void Depart(TimePoint now, Duration delay, bool noReturn);
    // Unplugged: gone with no arrival pending.
    void Unplug();
    // Returns true when a due arrival happened now; mode chosen by mainImageValid.
    bool ArriveIfDue(TimePoint now, bool mainImageValid);
    // Power-up without a departure (state loaded): the program the flash allows.
    void PowerUp(bool mainImageValid) { m_mode = mainImageValid ? FirmwareMode::Main : FirmwareMode::Boot; }
    // Plugged in again: arrives at once.
    bool ArriveNow(bool mainImageValid);

private:
    FirmwareMode m_mode;
    std::string m_mainRevision;
    std::string m_bootRevision;
    bool m_present = true;
    std::uint64_t m_generation = 0;
    std::optional<TimePoint> m_arrival;
    TimePoint m_busyUntil{};
};

} // namespace vscanner
