#include "tooldlg/ADConPoll.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "cdb/MsgBuffer.h"
#include "platform/Clock.h"
#include "service/ServiceScanner.h"

#include <algorithm>
#include <chrono>

CADConPoll::CADConPoll(std::function<void()> notify) : m_notify(std::move(notify)) {}

CADConPoll::~CADConPoll() { Stop(); }

void CADConPoll::Start()
{
    Stop();
    {
        std::lock_guard lk(m_mutex);
        m_stop = false;
        m_loss.reset();
    }
    // The first reading is due one period after the start, however late the thread runs.
    const auto first = platform::GetClock().After(std::chrono::milliseconds(kPeriodMs));
    m_thread = std::thread([this, first] { Run(first); });
}

void CADConPoll::Stop()
{
    {
        std::lock_guard lk(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<CADConPoll::Reading> CADConPoll::TakeReadings()
{
    std::lock_guard lk(m_mutex);
    return std::exchange(m_readings, {});
}

std::optional<CCmdError> CADConPoll::TakeLoss()
{
    std::lock_guard lk(m_mutex);
    return std::exchange(m_loss, std::nullopt);
}

void CADConPoll::Run(std::chrono::steady_clock::time_point first)
{
    platform::IClock& clock = platform::GetClock();
    auto next = first;
    bool failing = false;
    for (;;) {
        {
            std::unique_lock lk(m_mutex);
            clock.WaitUntil(lk, m_wake, next, [&] { return m_stop; });
            if (m_stop)
                return;
        }
        next = clock.After(std::chrono::milliseconds(kPeriodMs));
        CMsgBuffer block;
        try {
            ServiceScanner().ReadSensorStatus(block);
        } catch (const CCmdError& e) {
            if (IsScannerLost(e)) {
                LogPrintf("A/D converter monitor: the scanner is gone, polling ends: %s\n", e.what());
                {
                    std::lock_guard lk(m_mutex);
                    m_loss = e;
                }
                m_notify();
                return;
            }
            // A reading that fails is skipped; a run of failures is logged once.
            if (!failing)
                LogPrintf("A/D converter monitor: reading skipped: %s\n", e.what());
            failing = true;
            continue;
        }
        failing = false;
        Reading r{};
        std::copy_n(block.GetData(), std::min(block.GetSize(), r.size()), r.begin());
        {
            std::lock_guard lk(m_mutex);
            m_readings.push_back(r);
        }
        m_notify();
    }
}
