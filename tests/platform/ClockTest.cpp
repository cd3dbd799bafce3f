/*
 * Exercises a clock whose time moves when a test advances it, so that sleeps and timed waits can
 * be checked without real delays. Threads block on the clock, the test waits until they are
 * counted as sleepers, then advances and looks at what they recorded. That order matters:
 * advancing before a thread is registered would let it compute or meet its deadline at a later
 * time than the test expects. Results shared with running threads are read under the test's mutex
 * or after a join.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::IClock;
using platform::LocalTime;
using platform::VirtualClock;

namespace {

struct Wake {
    int id;
    IClock::Duration at; // since the start of the test
};

TEST(VirtualClock, SleepersWakeInDeadlineOrderAtTheirDeadlines)
{
    VirtualClock clock;
    const auto start = clock.Now();
    std::mutex m;
    std::vector<Wake> wakes;
    std::vector<std::thread> threads;
    // Started one by one so that registration order is known for the equal deadlines.
    const std::vector<std::pair<int, IClock::Duration>> sleepers = {{1, 30ms}, {2, 10ms}, {3, 20ms}, {4, 10ms}};
    for (const auto& [id, d] : sleepers) {
        // The id and the delay are captured by value because the thread outlives this pass of the
        // loop; the clock, the mutex and the list outlive the thread and are taken by reference.
        threads.emplace_back([&, id = id, d = d] {
            clock.SleepUntil(start + d);
            std::lock_guard lk(m);
            wakes.push_back({id, clock.Now() - start});
        });
        // Waiting for the new thread to register before starting the next fixes the order of
        // sleepers 2 and 4, which share the 10 ms deadline: 2 must wake first.
        ASSERT_TRUE(clock.WaitForSleepers(static_cast<int>(threads.size())));
    }

    // Passes the deadlines at 10, 10 and 20 ms and stops short of the one at 30 ms.
    clock.Advance(25ms);
    {
        std::lock_guard lk(m);
        ASSERT_EQ(wakes.size(), 3u);
        EXPECT_EQ(wakes[0].id, 2);
        EXPECT_EQ(wakes[1].id, 4);
        EXPECT_EQ(wakes[2].id, 3);
        // The thread reads 10 ms, not 25 ms: time stops at each deadline while the woken thread
        // runs, instead of jumping to the end of the step.
        EXPECT_EQ(wakes[0].at, 10ms);
        EXPECT_EQ(wakes[2].at, 20ms);
    }
    EXPECT_EQ(clock.Now() - start, 25ms);
    EXPECT_EQ(clock.Sleepers(), 1);

    clock.Advance(5ms);
    {
        std::lock_guard lk(m);
        ASSERT_EQ(wakes.size(), 4u);
        EXPECT_EQ(wakes[3].id, 1);
        EXPECT_EQ(wakes[3].at, 30ms);
    }
    EXPECT_EQ(clock.Sleepers(), 0);
    for (auto& t : threads)
        t.join();
}

// A periodic thread (a timer loop) is woken once per period within one Advance, and Advance
// returns only after it has done each period's work.
TEST(VirtualClock, AdvanceRunsPeriodicWorkToCompletion)
{
    // The same loop runs once with a plain sleep and once with a condition wait, as the two block
    // in different ways.
    for (const bool useWait : {false, true}) {
        SCOPED_TRACE(useWait ? "WaitUntil" : "SleepUntil");
        VirtualClock clock;
        const auto start = clock.Now();
        std::mutex m;
        std::condition_variable cv;
        bool quit = false;
        std::vector<IClock::Duration> ticks; // guarded by m
        std::thread worker([&] {
            auto next = start + 10ms;
            std::unique_lock lk(m);
            for (;;) {
                if (useWait) {
                    if (clock.WaitUntil(lk, cv, next, [&] { return quit; }))
                        return;
                } else {
                    // SleepUntil knows nothing of the mutex. Sleeping with it held would block the
                    // test when it locks the mutex to read the ticks.
                    lk.unlock();
                    clock.SleepUntil(next);
                    lk.lock();
                    if (quit)
                        return;
                }
                ticks.push_back(clock.Now() - start);
                // Adding to the previous deadline, not to the current time, keeps the ticks on
                // multiples of 10 ms.
                next += 10ms;
            }
        });
        ASSERT_TRUE(clock.WaitForSleepers(1));
        // Reaches 10, 20 and 30 ms. The worker must be back in its next wait before the clock
        // moves on, or a tick would be missed or carry a later time.
        clock.Advance(35ms);
        {
            std::lock_guard lk(m);
            EXPECT_EQ(ticks, (std::vector<IClock::Duration>{10ms, 20ms, 30ms}));
        }
        clock.Advance(5ms);
        {
            std::lock_guard lk(m);
            EXPECT_EQ(ticks.size(), 4u);
            quit = true;
        }
        cv.notify_all();
        // The notification reaches the condition wait but not a plain sleeper. That one has its
        // next deadline at 50 ms and the clock stands at 40, so 10 ms more let it wake and see
        // quit.
        if (!useWait)
            clock.Advance(10ms);
        worker.join();
    }
}

TEST(VirtualClock, WaitUntilTimesOutExactlyAtItsDeadline)
{
    VirtualClock clock;
    const auto start = clock.Now();
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;
    // -1 means the wait has not returned; afterwards 1 stands for a true condition and 0 for a
    // timeout.
    int result = -1;
    IClock::Duration returnedAt{};
    std::thread waiter([&] {
        std::unique_lock lk(m);
        result = clock.WaitFor(lk, cv, 50ms, [&] { return flag; }) ? 1 : 0;
        returnedAt = clock.Now() - start;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    // One millisecond short of the limit the waiter must still be asleep; the next step of 1 ms
    // lands on 50 exactly.
    clock.Advance(49ms);
    EXPECT_EQ(clock.Sleepers(), 1);
    {
        std::lock_guard lk(m);
        EXPECT_EQ(result, -1);
    }
    clock.Advance(1ms);
    {
        std::lock_guard lk(m);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(returnedAt, 50ms);
    }
    waiter.join();
}

TEST(VirtualClock, NotificationsStillWakeWaiters)
{
    // A limited wait and one without a limit (Duration::max() must not overflow).
    for (const IClock::Duration limit : {IClock::Duration(1h), IClock::Duration::max()}) {
        VirtualClock clock;
        const auto start = clock.Now();
        std::mutex m;
        std::condition_variable cv;
        bool flag = false;
        int result = -1;
        std::thread waiter([&] {
            std::unique_lock lk(m);
            result = clock.WaitFor(lk, cv, limit, [&] { return flag; }) ? 1 : 0;
        });
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(30min);
        {
            std::lock_guard lk(m);
            EXPECT_EQ(result, -1);
            // Set under the mutex, so the change cannot fall between the waiter's check of the
            // flag and its going to sleep, where the notification would be lost.
            flag = true;
        }
        // This goes to the condition variable directly, not through the clock: an ordinary
        // notification must end the wait too, and without moving the time.
        cv.notify_one();
        waiter.join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(clock.Now() - start, 30min);
        EXPECT_EQ(clock.Sleepers(), 0);
    }
}

// A thread notified through the clock stops counting as a sleeper at once, before it runs;
// one whose condition is still false counts again once it is back in its wait.
TEST(VirtualClock, NotifyAllTakesTheWokenWaitersOffTheSleepers)
{
    VirtualClock clock;
    std::mutex m;
    std::condition_variable cv;
    int stage = 0;
    std::thread waiter([&] {
        std::unique_lock lk(m);
        // With no deadline to reach, just the stage can end this wait.
        clock.WaitUntil(lk, cv, IClock::Forever, [&] { return stage == 2; });
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    {
        std::lock_guard lk(m);
        stage = 1; // not yet what it waits for
        clock.NotifyAll(cv);
        EXPECT_EQ(clock.Sleepers(), 0) << "the waiter cannot have run: it needs the mutex held here";
    }
    // The waiter woke, found stage 1 and waited again. Without this line the count checked after
    // the second notification could be 0 merely because the thread had not registered yet.
    EXPECT_TRUE(clock.WaitForSleepers(1)) << "back in its wait";
    {
        std::lock_guard lk(m);
        stage = 2;
        clock.NotifyAll(cv);
        EXPECT_EQ(clock.Sleepers(), 0);
    }
    waiter.join();
    EXPECT_EQ(clock.Sleepers(), 0);
}

TEST(VirtualClock, AdvanceToNextDeadline)
{
    VirtualClock clock;
    const auto start = clock.Now();
    // With nobody asleep there is no deadline to go to, and the call says so.
    EXPECT_FALSE(clock.AdvanceToNextDeadline());
    bool woke = false;
    std::thread t([&] {
        clock.SleepFor(70ms);
        woke = true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_TRUE(clock.AdvanceToNextDeadline());
    EXPECT_TRUE(woke); // Advance waited for the thread to end
    EXPECT_EQ(clock.Now() - start, 70ms);
    t.join();
}

TEST(VirtualClock, LocalTimeRunsWithTheClock)
{
    VirtualClock clock;
    clock.SetLocalTime({2026, 12, 31, 23, 59, 59, 500, 4});
    struct Case {
        IClock::Duration step;
        LocalTime expected;
    };
    // The steps add up. 500 ms plus 600 ms crosses into the new year at 100 ms; 59 days are the 31
    // of January and the 28 of February 2027; 365 days more end on 29 February, as 2028 is a leap
    // year. The last field counts weekdays from Sunday as 0.
    const Case cases[] = {
        {0ms, {2026, 12, 31, 23, 59, 59, 500, 4}},
        {600ms, {2027, 1, 1, 0, 0, 0, 100, 5}},
        {24h * 59, {2027, 3, 1, 0, 0, 0, 100, 1}},
        {24h * 365, {2028, 2, 29, 0, 0, 0, 100, 2}},
    };
    for (const auto& c : cases) {
        clock.Advance(c.step);
        const LocalTime t = clock.LocalNow();
        const LocalTime& e = c.expected;
        EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond, t.dayOfWeek}),
                  std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second, e.millisecond, e.dayOfWeek}));
    }
}

TEST(Clock, GetClockFollowsSetClock)
{
    VirtualClock clock;
    EXPECT_NE(&platform::GetClock(), &clock);
    platform::SetClock(&clock);
    EXPECT_EQ(&platform::GetClock(), &clock);
    // Null brings back a clock other than this one. It must happen before the local clock is
    // destroyed, or later callers would get a dangling reference.
    platform::SetClock(nullptr);
    EXPECT_NE(&platform::GetClock(), &clock);
}

} // namespace
