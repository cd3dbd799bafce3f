// The still-image thread's hand-offs: callers that poll and callers that block both get their
// own result, and a thread without work blocks instead of polling on.
#include "link/StiWorker.h"
#include "platform/sti/StiDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using platform::sti::StiResult;

namespace {

// Yields until pred holds or a generous real-time limit has passed (a safety net: the
// states looked for come within microseconds).
template <class Pred>
bool Eventually(Pred pred)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(StiWorkerHandOff, AThreadWithoutWorkBlocksAfterItsBriefPoll)
{
    StiWorker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(Eventually([&] { return worker.IsIdle(); })) << "idle before any task";
    // Bursts of tasks from several threads; between bursts the thread must come to rest.
    for (int burst = 0; burst < 3; ++burst) {
        std::vector<std::thread> callers;
        std::vector<StiResult> results(4, StiResult::Failed);
        for (std::size_t k = 0; k < results.size(); ++k)
            callers.emplace_back([&, k] {
                // No still-image object exists: the list fails, the release succeeds.
                std::vector<platform::sti::StiDeviceInfo> list;
                results[k] = (k % 2) ? worker.GetDeviceList(list) : worker.ReleaseInstance();
            });
        for (auto& c : callers)
            c.join();
        for (std::size_t k = 0; k < results.size(); ++k)
            EXPECT_EQ(results[k], (k % 2) ? StiResult::Failed : StiResult::Ok) << "caller " << k;
        EXPECT_TRUE(Eventually([&] { return worker.IsIdle(); })) << "still polling after burst " << burst;
    }
    worker.Stop();
    EXPECT_FALSE(worker.IsIdle());
    EXPECT_EQ(worker.ReleaseInstance(), StiResult::Failed) << "a stopped thread takes no task";
}

namespace {

// A driver connection that notes the thread each escape runs on and can hold an escape
// until released.
struct ThreadNotingConnection : platform::sti::IStiDriverConnection {
    StiResult Lock() override { return StiResult::Ok; }
    StiResult Unlock() override { return StiResult::Ok; }
    StiResult Escape(std::uint32_t code, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                     std::uint32_t& returned) override
    {
        returned = 0;
        std::unique_lock lk(mutex);
        threads.push_back(std::this_thread::get_id());
        codes.push_back(code);
        if (code == kHold) {
            held = true;
            changed.notify_all();
            changed.wait(lk, [this] { return released; });
        }
        return StiResult::Ok;
    }
    static constexpr std::uint32_t kHold = 99;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    std::vector<std::thread::id> threads;
    std::vector<std::uint32_t> codes;
};

} // namespace

TEST(StiWorkerHandOff, AnEscapeRunsOnItsCallersThreadOnlyWhileNothingElseRunsOrWaits)
{
    auto owned = std::make_unique<ThreadNotingConnection>();
    ThreadNotingConnection& conn = *owned;
    platform::sti::CStiDevice device({"virtual:test", "test", 0, 0, true}, std::move(owned));
    StiWorker worker;
    ASSERT_TRUE(worker.Start());
    std::uint32_t returned = 0;
    // Nothing runs: the caller carries the escape out itself.
    ASSERT_EQ(worker.Escape(device, 1, {}, {}, returned), StiResult::Ok);
    // While one escape is held on its caller's thread, others and a plain task wait behind it
    // and then run on the still-image thread, in posting order.
    std::thread::id holderThread;
    std::thread holder([&] {
        holderThread = std::this_thread::get_id();
        worker.Escape(device, ThreadNotingConnection::kHold, {}, {}, returned);
    });
    {
        std::unique_lock lk(conn.mutex);
        conn.changed.wait(lk, [&] { return conn.held; });
    }
    std::vector<std::thread> waiting;
    std::uint32_t r2 = 0, r3 = 0;
    waiting.emplace_back([&] { EXPECT_EQ(worker.Escape(device, 2, {}, {}, r2), StiResult::Ok); });
    ASSERT_TRUE(Eventually([&] { return worker.Queued() == 1; }));
    waiting.emplace_back([&] { EXPECT_EQ(worker.ReleaseInstance(), StiResult::Ok); });
    ASSERT_TRUE(Eventually([&] { return worker.Queued() == 2; }));
    waiting.emplace_back([&] { EXPECT_EQ(worker.Escape(device, 3, {}, {}, r3), StiResult::Ok); });
    ASSERT_TRUE(Eventually([&] { return worker.Queued() == 3; }));
    {
        std::lock_guard lk(conn.mutex);
        conn.released = true;
        conn.changed.notify_all();
    }
    holder.join();
    for (auto& t : waiting)
        t.join();
    std::lock_guard lk(conn.mutex);
    ASSERT_EQ(conn.codes, (std::vector<std::uint32_t>{1, ThreadNotingConnection::kHold, 2, 3}));
    EXPECT_EQ(conn.threads[0], std::this_thread::get_id());
    EXPECT_EQ(conn.threads[1], holderThread);
    EXPECT_EQ(conn.threads[2], worker.ThreadId());
    EXPECT_EQ(conn.threads[3], worker.ThreadId());
    worker.Stop();
}
