#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

// Wall-clock fields as the tool shows and logs them.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 4; // 0 = Sunday
};

// The one time source of the tool. Every sleep, timeout, timer and local-time read goes
// through it, so tests can run on a virtual clock that only they advance.
class IClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~IClock() = default;

    virtual TimePoint Now() const = 0;
    virtual LocalTime LocalNow() const = 0;

    // Blocks the calling thread until the clock has reached the deadline.
    virtual void SleepUntil(TimePoint deadline) = 0;
    void SleepFor(Duration d) { SleepUntil(Now() + d); }

    // Waits on cv (with lk held on entry and exit) until pred() is true or the clock
    // reaches the deadline. Returns pred() at the end. Notifications of cv wake it as
    // usual; on a virtual clock, advancing past the deadline wakes it too.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                           TimePoint deadline, const std::function<bool()>& pred) = 0;
    bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, Duration d,
                 const std::function<bool()>& pred)
    {
        return WaitUntil(lk, cv, Now() + d, pred);
    }
};

// The process-wide clock: the real clock unless a test or the headless backend installs
// another. The caller keeps ownership of an installed clock; passing nullptr restores the
// real clock.
IClock& GetClock();
void SetClock(IClock* clock);

class RealClock final : public IClock {
public:
    TimePoint Now() const override;
    LocalTime LocalNow() const override;
    void SleepUntil(TimePoint deadline) override;
    bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, TimePoint deadline,
                   const std::function<bool()>& pred) override;
};

// A clock that stands still until Advance moves it. Threads sleeping or waiting on it wake
// in deadline order as time passes their deadlines.
class VirtualClock final : public IClock {
public:
    VirtualClock();
    ~VirtualClock() override;

    TimePoint Now() const override;
    LocalTime LocalNow() const override;
    void SleepUntil(TimePoint deadline) override;
    bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, TimePoint deadline,
                   const std::function<bool()>& pred) override;

    // Moves time forward by d, waking every sleeper whose deadline is reached, earliest
    // first, and letting each woken thread run until it sleeps again or ends its wait.
    void Advance(Duration d);
    // Advances to the earliest pending deadline, if any. Returns false when none is pending.
    bool AdvanceToNextDeadline();
    // Number of threads currently blocked on this clock.
    int Sleepers() const;
    void SetLocalTime(const LocalTime& t);

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace platform
