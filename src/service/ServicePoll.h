#pragma once

#include "link/CmdError.h"

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Reads one block from the scanner every 100 ms on a thread of its own and keeps the
// outcomes for the dialog: the latest, and those the dialog has not taken yet. Stop wakes the wait and joins the thread, so a dialog that stops
// it in its destruction never outlives it. A scanner that is gone ends the poll and the loss
// is kept for the dialog; any other failed read is kept as a failed sample and logged once
// per run of failures.
class CMsgBuffer;
class CScanner;

class CServicePoll {
public:
    static constexpr int kPeriodMs = 100;
    // Samples kept for TakeSamples at the most; older ones are dropped.
    static constexpr std::size_t kMaxKept = 300;

    // One outcome of a read: the bytes, or nothing when the read failed.
    struct Sample {
        std::uint64_t number = 0; // 0: nothing read yet
        std::optional<std::vector<std::uint8_t>> bytes;
    };

    // read runs on the poll's thread and throws CCmdError on failure; notify runs there too,
    // after a sample or the loss has been stored. name goes into the log lines.
    CServicePoll(std::string name, std::function<std::vector<std::uint8_t>()> read, std::function<void()> notify);
    // A read of the service dialogs' scanner with one of its block operations.
    static std::function<std::vector<std::uint8_t>()> ScannerRead(void (CScanner::*operation)(CMsgBuffer&));
    ~CServicePoll();
    CServicePoll(const CServicePoll&) = delete;
    CServicePoll& operator=(const CServicePoll&) = delete;

    void Start();
    void Stop();
    bool Running() const;

    Sample Latest() const;
    // The samples since the last call, oldest first.
    std::vector<Sample> TakeSamples();
    std::optional<CCmdError> TakeLoss();

private:
    void Run(std::chrono::steady_clock::time_point first);
    void Store(Sample sample);

    std::string m_name;
    std::function<std::vector<std::uint8_t>()> m_read;
    std::function<void()> m_notify;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_running = false;
    Sample m_latest;
    std::vector<Sample> m_kept;
    std::optional<CCmdError> m_loss;
    std::thread m_thread;
};
