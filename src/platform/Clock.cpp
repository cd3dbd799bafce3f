#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

namespace {

RealClock& TheRealClock()
{
    static RealClock clock;
    return clock;
}

std::atomic<IClock*> g_clock{nullptr};

// Civil date <-> day count (days since 1970-01-01), proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

std::int64_t ToMilliseconds(const LocalTime& t)
{
    const std::int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + std::int64_t{t.second} * 1000 + t.millisecond;
}

LocalTime FromMilliseconds(std::int64_t ms)
{
    constexpr std::int64_t msPerDay = 86400000;
    std::int64_t days = ms / msPerDay;
    std::int64_t rest = ms % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    LocalTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millisecond = static_cast<int>(rest % 1000);
    // 1970-01-01 was a Thursday.
    t.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);
    return t;
}

} // namespace

IClock& GetClock()
{
    IClock* clock = g_clock.load(std::memory_order_acquire);
    return clock ? *clock : TheRealClock();
}

void SetClock(IClock* clock)
{
    g_clock.store(clock, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// RealClock

IClock::TimePoint RealClock::Now() const
{
    return std::chrono::steady_clock::now();
}

LocalTime RealClock::LocalNow() const
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = std::min(local.tm_sec, 59); // a leap second shows as :59
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    t.dayOfWeek = local.tm_wday;
    return t;
}

void RealClock::SleepUntil(TimePoint deadline)
{
    if (deadline == Forever) {
        // Nothing can end this sleep; block for good rather than spin.
        std::mutex m;
        std::condition_variable cv;
        std::unique_lock lk(m);
        cv.wait(lk, [] { return false; });
    }
    std::this_thread::sleep_until(deadline);
}

bool RealClock::WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, TimePoint deadline,
                          const std::function<bool()>& pred)
{
    if (deadline == Forever) {
        cv.wait(lk, pred);
        return true;
    }
    return cv.wait_until(lk, deadline, pred);
}

// ---------------------------------------------------------------------------------------
// VirtualClock

namespace {

struct ClockState;

// One per thread that has blocked on a virtual clock: tells the clocks when the thread ends,
// so an Advance waiting for it to become idle does not wait in vain.
struct ThreadExitNotice {
    std::vector<std::weak_ptr<ClockState>> clocks;
    ~ThreadExitNotice();
    void Add(const std::shared_ptr<ClockState>& s);
};

thread_local ThreadExitNotice t_exitNotice;

const void* ThisThread()
{
    return &t_exitNotice;
}

struct Waiter {
    IClock::TimePoint deadline;
    std::uint64_t seq = 0;
    const void* thread = nullptr;
    // Set for WaitUntil: the caller's mutex and condition variable. Null for SleepUntil.
    std::mutex* userMutex = nullptr;
    std::condition_variable* userCv = nullptr;
    // Deadline reached. For a sleeper guarded by the clock mutex, for a waiter by its mutex.
    bool fired = false;
    // Advance is delivering the wake-up and still uses the caller's mutex and cv.
    bool claimed = false;
    // Notified through NotifyAll and not yet back in its wait: no longer a sleeper.
    bool woken = false;
};

struct ClockState {
    mutable std::mutex m;
    std::condition_variable sleepCv;  // sleepers wait here
    mutable std::condition_variable changeCv; // settle, claim release, sleeper count
    IClock::TimePoint now{std::chrono::hours(24)};
    IClock::TimePoint localSetAt{std::chrono::hours(24)};
    std::int64_t localBaseMs = 0;
    std::vector<Waiter*> waiters;
    std::uint64_t nextSeq = 0;
    // The thread Advance has just woken and waits for.
    const void* running = nullptr;
    bool settled = true;
    std::chrono::milliseconds settleLimit{5000};
    bool warned = false;

    // Called with m held when thread is about to block on this clock or has ended.
    void ThreadIdle(const void* thread)
    {
        if (running == thread) {
            settled = true;
            running = nullptr;
        }
        changeCv.notify_all();
    }

    void Remove(Waiter* w)
    {
        waiters.erase(std::remove(waiters.begin(), waiters.end(), w), waiters.end());
        changeCv.notify_all();
    }

    int Blocked() const
    {
        return static_cast<int>(std::count_if(waiters.begin(), waiters.end(), [](const Waiter* w) {
            return !w->claimed && !w->fired && !w->woken;
        }));
    }
};

ThreadExitNotice::~ThreadExitNotice()
{
    for (auto& weak : clocks) {
        if (auto s = weak.lock()) {
            std::lock_guard lk(s->m);
            s->ThreadIdle(this);
        }
    }
}

void ThreadExitNotice::Add(const std::shared_ptr<ClockState>& s)
{
    clocks.erase(std::remove_if(clocks.begin(), clocks.end(), [](const auto& w) { return w.expired(); }),
                 clocks.end());
    for (const auto& w : clocks)
        if (w.lock() == s)
            return;
    clocks.push_back(s);
}

} // namespace

struct VirtualClock::Impl {
    std::shared_ptr<ClockState> s = std::make_shared<ClockState>();
};

VirtualClock::VirtualClock() : m_impl(std::make_unique<Impl>())
{
    SetLocalTime(LocalTime{});
}

VirtualClock::~VirtualClock() = default;

IClock::TimePoint VirtualClock::Now() const
{
    std::lock_guard lk(m_impl->s->m);
    return m_impl->s->now;
}

LocalTime VirtualClock::LocalNow() const
{
    const ClockState& s = *m_impl->s;
    std::lock_guard lk(s.m);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(s.now - s.localSetAt).count();
    return FromMilliseconds(s.localBaseMs + elapsed);
}

void VirtualClock::SetLocalTime(const LocalTime& t)
{
    ClockState& s = *m_impl->s;
    std::lock_guard lk(s.m);
    s.localBaseMs = ToMilliseconds(t);
    s.localSetAt = s.now;
}

void VirtualClock::SetSettleLimit(std::chrono::milliseconds realLimit)
{
    std::lock_guard lk(m_impl->s->m);
    m_impl->s->settleLimit = realLimit;
}

void VirtualClock::SleepUntil(TimePoint deadline)
{
    const std::shared_ptr<ClockState>& sp = m_impl->s;
    ClockState& s = *sp;
    t_exitNotice.Add(sp);
    std::unique_lock lk(s.m);
    if (s.now >= deadline)
        return;
    Waiter w;
    w.deadline = deadline;
    w.seq = s.nextSeq++;
    w.thread = ThisThread();
    s.waiters.push_back(&w);
    s.ThreadIdle(w.thread);
    s.sleepCv.wait(lk, [&] { return w.fired; });
    s.Remove(&w);
}

bool VirtualClock::WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, TimePoint deadline,
                             const std::function<bool()>& pred)
{
    if (pred())
        return true;
    const std::shared_ptr<ClockState>& sp = m_impl->s;
    ClockState& s = *sp;
    t_exitNotice.Add(sp);
    Waiter w;
    {
        std::lock_guard clk(s.m);
        if (s.now >= deadline)
            return false; // pred() was false a moment ago under the caller's lock
        w.deadline = deadline;
        w.seq = s.nextSeq++;
        w.thread = ThisThread();
        w.userMutex = lk.mutex();
        w.userCv = &cv;
        s.waiters.push_back(&w);
        s.ThreadIdle(w.thread);
    }
    // w.fired is written by Advance under the caller's mutex, so it is read under lk here.
    while (!pred() && !w.fired) {
        cv.wait(lk);
        if (!pred() && !w.fired) {
            // Not what it waits for: a sleeper again. A notification still to come follows a
            // change made under lk, so it cannot fall between this and the wait.
            std::lock_guard clk(s.m);
            w.woken = false;
        }
    }

    std::unique_lock clk(s.m);
    if (w.claimed) {
        // Advance wants the caller's mutex to deliver the wake-up; let it finish first.
        lk.unlock();
        s.changeCv.wait(clk, [&] { return !w.claimed; });
        s.Remove(&w);
        clk.unlock();
        lk.lock();
    } else {
        s.Remove(&w);
        clk.unlock();
    }
    return pred();
}

void VirtualClock::NotifyAll(std::condition_variable& cv)
{
    {
        ClockState& s = *m_impl->s;
        std::lock_guard clk(s.m);
        for (Waiter* w : s.waiters)
            if (w->userCv == &cv)
                w->woken = true;
        s.changeCv.notify_all();
    }
    cv.notify_all();
}

void VirtualClock::Advance(Duration d)
{
    ClockState& s = *m_impl->s;
    std::unique_lock clk(s.m);
    const TimePoint target = d > Duration::zero() && s.now.time_since_epoch() > Duration::max() - d ? Forever
                                                                                                      : s.now + d;
    for (;;) {
        Waiter* next = nullptr;
        for (Waiter* w : s.waiters) {
            if (w->fired || w->claimed || w->deadline > target || w->deadline == Forever)
                continue;
            if (!next || w->deadline < next->deadline || (w->deadline == next->deadline && w->seq < next->seq))
                next = w;
        }
        if (!next)
            break;
        if (next->deadline > s.now)
            s.now = next->deadline;
        s.running = next->thread;
        s.settled = false;
        if (!next->userMutex) {
            next->fired = true;
            s.sleepCv.notify_all();
        } else {
            // Deliver under the caller's mutex (never while holding ours: the waiter takes
            // its own first, then ours).
            next->claimed = true;
            std::mutex* um = next->userMutex;
            std::condition_variable* ucv = next->userCv;
            clk.unlock();
            {
                std::lock_guard ulk(*um);
                next->fired = true;
                ucv->notify_all();
            }
            clk.lock();
            next->claimed = false; // next may be gone from here on
            s.changeCv.notify_all();
        }
        if (!s.changeCv.wait_for(clk, s.settleLimit, [&] { return s.settled; })) {
            if (!s.warned) {
                std::fprintf(stderr,
                             "VirtualClock: a woken thread did not return to the clock within %lld ms; "
                             "waits without a time limit should go through WaitUntil(..., Forever, ...)\n",
                             static_cast<long long>(s.settleLimit.count()));
                s.warned = true;
            }
            s.running = nullptr;
            s.settled = true;
        }
    }
    if (target != Forever && target > s.now)
        s.now = target;
}

bool VirtualClock::AdvanceToNextDeadline()
{
    Duration step;
    {
        ClockState& s = *m_impl->s;
        std::lock_guard clk(s.m);
        const Waiter* first = nullptr;
        for (const Waiter* w : s.waiters)
            if (!w->fired && !w->claimed && w->deadline != Forever && (!first || w->deadline < first->deadline))
                first = w;
        if (!first)
            return false;
        step = first->deadline > s.now ? first->deadline - s.now : Duration::zero();
    }
    Advance(step);
    return true;
}

int VirtualClock::Sleepers() const
{
    std::lock_guard clk(m_impl->s->m);
    return m_impl->s->Blocked();
}

bool VirtualClock::WaitForSleepers(int count, std::chrono::milliseconds realLimit) const
{
    ClockState& s = *m_impl->s;
    std::unique_lock clk(s.m);
    return s.changeCv.wait_for(clk, realLimit, [&] { return s.Blocked() >= count; });
}

} // namespace platform
