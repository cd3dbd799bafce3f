/*
 * Checks the simulated link's time for a command, a fixed 375 microseconds plus the data-in bytes
 * at the bus rate, on a virtual clock. Each command runs on a second thread and sleeps there. The
 * test thread moves time to one nanosecond short of the cost, sees the command still pending, then
 * adds the last nanosecond.
 */
#include "platform/Clock.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/SimulatedUsbLink.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono;

TEST(SimulatedUsbLink, EachCommandTakesTheTurnaroundAndItsBytesAtFortyMegabytesASecond)
{
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    {
        vscanner::CVirtualScanner scanner;
        vscanner::CSimulatedUsbLink link(scanner);
        EXPECT_EQ(link.CostOf(0), microseconds(375));
        // 1048576 bytes at 40000000 bytes a second take 26.2144 ms, or 26214400 ns.
        EXPECT_EQ(link.CostOf(1u << 20), microseconds(375) + nanoseconds(26214400));

        const std::uint8_t tur[6] = {};
        const std::uint8_t read1MiB[10] = {0x3B, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0};
        const struct {
            std::span<const std::uint8_t> cdb;
            std::size_t dataIn;
        } cases[] = {{tur, 0}, {read1MiB, 1u << 20}};
        for (const auto& c : cases) {
            const auto start = clock.Now();
            auto pending = std::async(std::launch::async, [&] { return link.Execute(c.cdb, {}, c.dataIn); });
            // The command must be asleep before time moves, or its wait would start from the later
            // time and outlast both advances.
            ASSERT_TRUE(clock.WaitForSleepers(1));
            clock.Advance(link.CostOf(c.dataIn) - nanoseconds(1));
            EXPECT_EQ(pending.wait_for(seconds(0)), std::future_status::timeout) << "not before its time";
            clock.Advance(nanoseconds(1));
            const vscanner::CommandResult r = pending.get();
            EXPECT_EQ(r.status, vscanner::ScsiStatus::Good);
            EXPECT_EQ(r.dataIn.size(), c.dataIn);
            EXPECT_EQ(clock.Now() - start, link.CostOf(c.dataIn));
        }
    }
    platform::SetClock(nullptr);
}
