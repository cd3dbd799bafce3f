#pragma once

#include "link/CmdError.h"
#include "service/ServiceScanner.h" // IsScannerLost

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Reads the scanner's 16-byte sensor status block every 100 ms on its own thread and keeps
// the readings until the dialog takes them. Stop wakes the wait and joins the thread. A
// scanner that is gone ends the poll; the loss is kept for the dialog. Any other failed
// reading is skipped.
class CADConPoll {
public:
    using Reading = std::array<std::uint8_t, 16>;
    static constexpr int kPeriodMs = 100;

    // notify runs on the poll's thread after a reading or the loss has been stored.
    explicit CADConPoll(std::function<void()> notify);
    ~CADConPoll();
    CADConPoll(const CADConPoll&) = delete;
    CADConPoll& operator=(const CADConPoll&) = delete;

    void Start();
    void Stop();

    std::vector<Reading> TakeReadings();
    std::optional<CCmdError> TakeLoss();

private:
    void Run(std::chrono::steady_clock::time_point first);

    std::function<void()> m_notify;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<Reading> m_readings;
    std::optional<CCmdError> m_loss;
    std::thread m_thread;
};
