// The still-image thread's hand-offs: callers that poll and callers that block both get their
// own result, and a thread without work blocks instead of polling on.
#include "link/StiWorker.h"

#include <gtest/gtest.h>

#include <chrono>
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
