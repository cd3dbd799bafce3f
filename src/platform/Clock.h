#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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

    // A deadline that is never reached: a wait without a time limit.
    static constexpr TimePoint Forever = TimePoint::max();

    virtual ~IClock() = default;

    virtual TimePoint Now() const = 0;
    virtual LocalTime LocalNow() const = 0;

    // Blocks the calling thread until the clock has reached the deadline.
    virtual void SleepUntil(TimePoint deadline) = 0;
    void SleepFor(Duration d) { SleepUntil(After(d)); }

    // Waits on cv (with lk held on entry and exit) until pred() is true or the clock
    // reaches the deadline. Returns pred() at the end. Notifications of cv wake it as
    // usual; on a virtual clock, advancing past the deadline wakes it too.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                           TimePoint deadline, const std::function<bool()>& pred) = 0;
    bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, Duration d,
                 const std::function<bool()>& pred)
    {
        return WaitUntil(lk, cv, After(d), pred);
    }
    // Wakes every thread waiting on cv, as cv.notify_all() does. Call it after the change
    // they wait for was made under their mutex. A virtual clock then no longer counts them as
    // sleepers until they wait again, so a test waiting for sleepers does not let time run
    // ahead of a thread that is about to run.
    virtual void NotifyAll(std::condition_variable& cv) { cv.notify_all(); }

    // Now() + d, held at Forever instead of overflowing.
    TimePoint After(Duration d) const
    {
        const TimePoint now = Now();
        if (d > Duration::zero() && now.time_since_epoch() > Duration::max() - d)
            return Forever;
        return now + d;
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
//
// Advance hands time over one deadline at a time: it wakes the thread whose deadline comes
// first and waits (for real, but only until that thread is idle, never to let time pass)
// until that thread blocks on this clock again or ends. Only then does it look for the next
// deadline. So when Advance returns, every thread it woke has done its work and is either
// waiting on the clock again or gone. A woken thread that then waits without a time limit
// should do so through WaitUntil(lk, cv, IClock::Forever, pred), otherwise Advance cannot
// tell that it is idle; after a few real seconds Advance gives up on such a thread and says
// so on stderr. Threads woken by an ordinary notification of a condition variable are not
// waited for, and count as sleepers until they run; NotifyAll tells the clock at once.
// Advance takes the mutex of a WaitUntil it wakes, so the thread that calls Advance must not
// hold it; one thread at a time advances a clock.
class VirtualClock final : public IClock {
public:
    VirtualClock();
    ~VirtualClock() override;
    // Sleepers wait on the state of this one clock; a copy would be a second clock.
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    TimePoint Now() const override;
    LocalTime LocalNow() const override;
    void SleepUntil(TimePoint deadline) override;
    bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, TimePoint deadline,
                   const std::function<bool()>& pred) override;
    void NotifyAll(std::condition_variable& cv) override;

    // Moves time forward by d, waking every sleeper whose deadline is reached, earliest
    // first, and letting each woken thread run until it sleeps again or ends its wait.
    void Advance(Duration d);
    // Advances to the earliest pending deadline, if any. Returns false when none is pending.
    bool AdvanceToNextDeadline();
    // Number of threads currently blocked on this clock.
    int Sleepers() const;
    // Blocks (without moving time) until at least count threads are blocked on this clock,
    // so a test knows that the threads it started have reached their waits. Gives up after
    // realLimit of real time and returns false.
    bool WaitForSleepers(int count,
                         std::chrono::milliseconds realLimit = std::chrono::milliseconds(10000)) const;
    // Sets the local time as of the current instant; it then runs on with Now().
    void SetLocalTime(const LocalTime& t);
    // How long Advance waits for a woken thread to become idle before it gives up.
    void SetSettleLimit(std::chrono::milliseconds realLimit);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
