/*
 * Polls the scanner on a worker thread and hands the outcomes to the owner through members guarded
 * by m_mutex. Start launches Run, which waits for the next due time, reads, and passes good and
 * failed outcomes to Store; the owner collects them with Latest, TakeSamples and TakeLoss. The
 * notify callback runs on the worker, outside the lock.
 */
#include "service/ServicePoll.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "cdb/MsgBuffer.h"
#include "platform/Clock.h"
#include "service/ServiceScanner.h"

#include <utility>

CServicePoll::CServicePoll(std::string name, std::function<std::vector<std::uint8_t>()> read,
                           std::function<void()> notify)
    : m_name(std::move(name)), m_read(std::move(read)), m_notify(std::move(notify))
{
}

CServicePoll::~CServicePoll() { Stop(); }

std::function<std::vector<std::uint8_t>()> CServicePoll::ScannerRead(void (CScanner::*operation)(CMsgBuffer&))
{
    // The scanner is looked up at each read, so none is held between reads and a missing one
    // surfaces as a CCmdError inside Run.
    return [operation] {
        CMsgBuffer block;
        (ServiceScanner().*operation)(block);
        const std::uint8_t* data = block.GetData();
        return std::vector<std::uint8_t>(data, data + block.GetSize());
    };
}

void CServicePoll::Start()
{
    // Any earlier thread must be joined first: assigning to a std::thread that is still joinable
    // terminates the program. Samples and their numbering carry on across a restart.
    Stop();
    {
        std::lock_guard lk(m_mutex);
        m_stop = false;
        m_running = true;
        m_loss.reset();
    }
    // The first read is due one period after the start, however late the thread runs.
    const auto first = platform::GetClock().After(std::chrono::milliseconds(kPeriodMs));
    m_thread = std::thread([this, first] { Run(first); });
}

void CServicePoll::Stop()
{
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the worker's
        // test of it and its sleep.
        std::lock_guard lk(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // A second Stop finds nothing to join. The lock is already released, as Run needs it to
    // finish. The callbacks must not call Stop, since the thread would then join itself.
    if (m_thread.joinable())
        m_thread.join();
}

bool CServicePoll::Running() const
{
    std::lock_guard lk(m_mutex);
    return m_running;
}

CServicePoll::Sample CServicePoll::Latest() const
{
    std::lock_guard lk(m_mutex);
    return m_latest;
}

std::vector<CServicePoll::Sample> CServicePoll::TakeSamples()
{
    std::lock_guard lk(m_mutex);
    return std::exchange(m_kept, {});
}

std::optional<CCmdError> CServicePoll::TakeLoss()
{
    std::lock_guard lk(m_mutex);
    return std::exchange(m_loss, std::nullopt);
}

void CServicePoll::Store(Sample sample)
{
    {
        std::lock_guard lk(m_mutex);
        // Failed reads are numbered as well, starting at 1. When the oldest kept sample is
        // dropped, the gap in the numbers shows it.
        sample.number = m_latest.number + 1;
        m_latest = sample;
        if (m_kept.size() >= kMaxKept)
            m_kept.erase(m_kept.begin());
        m_kept.push_back(std::move(sample));
    }
    // Called without the mutex, so the callback can use Latest or TakeSamples without deadlock.
    m_notify();
}

void CServicePoll::Run(std::chrono::steady_clock::time_point first)
{
    platform::IClock& clock = platform::GetClock();
    auto next = first;
    bool failing = false;
    for (;;) {
        {
            std::unique_lock lk(m_mutex);
            clock.WaitUntil(lk, m_wake, next, [&] { return m_stop; });
            if (m_stop) {
                m_running = false;
                return;
            }
        }
        // Counted from before the read: a 30 ms read leaves about 70 ms of waiting. A read longer
        // than the period makes the next one due at once, but missed periods are not made up.
        next = clock.After(std::chrono::milliseconds(kPeriodMs));
        std::vector<std::uint8_t> bytes;
        if (auto error = CatchCmdError([&] { bytes = m_read(); })) {
            if (IsScannerLost(*error)) {
                LogPrintf("%s: the scanner is gone, polling ends: %s\n", m_name.c_str(), error->what());
                {
                    // The loss and the end of running are stored in one locked step before notify,
                    // so the owner sees both together.
                    std::lock_guard lk(m_mutex);
                    m_loss = std::move(*error);
                    m_running = false;
                }
                m_notify();
                return;
            }
            // A failed read is a sample of its own; a run of failures is logged once.
            if (!failing)
                LogPrintf("%s: reading failed: %s\n", m_name.c_str(), error->what());
            failing = true;
            Store(Sample{});
            continue;
        }
        failing = false;
        Store(Sample{0, std::move(bytes)});
    }
}
