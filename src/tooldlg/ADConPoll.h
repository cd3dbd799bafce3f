#pragma once

#include "link/CmdError.h"
#include "service/ServicePoll.h"
#include "service/ServiceScanner.h" // IsScannerLost

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Reads the scanner's 16-byte sensor status block every 100 ms on its own thread and keeps
// the readings until the dialog takes them. Stop wakes the wait and joins the thread. A
// scanner that is gone ends the poll; the loss is kept for the dialog. Any other failed
// reading is skipped.
class CADConPoll {
public:
    using Reading = std::array<std::uint8_t, 16>;
    static constexpr int kPeriodMs = CServicePoll::kPeriodMs;

    // notify runs on the poll's thread after a reading or the loss has been stored.
    explicit CADConPoll(std::function<void()> notify);

    void Start() { m_poll.Start(); }
    void Stop() { m_poll.Stop(); }

    std::vector<Reading> TakeReadings();
    std::optional<CCmdError> TakeLoss() { return m_poll.TakeLoss(); }

private:
    CServicePoll m_poll;
};
