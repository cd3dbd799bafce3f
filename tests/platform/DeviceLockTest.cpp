// The cross-process device lock: who holds it, a holder in another process, a holder that
// died, and a device of this process alone that takes no such lock.
#include "platform/LockFile.h"
#include "platform/sti/DeviceLockFile.h"
#include "platform/sti/StiDevice.h"
#include "support/ChildProcess.h"
#include "support/ScopedRuntimeDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

using platform::CLockFile;
using platform::LockHolder;
using namespace platform::sti;

namespace {

constexpr const char* kDevice = "socket:held.sock";

// This test program again, holding kDevice's lock until its standard input ends.
class HolderProcess {
public:
    HolderProcess()
        : child({testsupport::ChildProcess::Self(), "--gtest_also_run_disabled_tests",
                 "--gtest_filter=DeviceLockHolder.DISABLED_HoldUntilInputEnds"})
    {
    }
    bool Holding() { return child.Started() && child.WaitForLine("holding"); }
    testsupport::ChildProcess child;
};

std::string ProgramName() { return std::filesystem::path(testsupport::ChildProcess::Self()).filename().string(); }

} // namespace

TEST(DeviceLockHolder, DISABLED_HoldUntilInputEnds)
{
    CDeviceLockFile lock(kDevice);
    ASSERT_EQ(lock.TryAcquire(), StiResult::Ok);
    std::cout << "holding\n" << std::flush;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

TEST(LockHolderRecord, ParsesOnlyTheHolderForm)
{
    struct Case {
        const char* text;
        std::optional<LockHolder> expected;
    };
    const std::string longest(CLockFile::kMaxProgramName, 'k');
    const Case cases[] = {
        {"4711 korvotool\n", LockHolder{4711, "korvotool"}},
        {"4711 korvotool", LockHolder{4711, "korvotool"}},
        {"", std::nullopt},                          // a holder that has not written yet
        {"\n", std::nullopt},
        {"4711\n", std::nullopt},                    // no program
        {"4711 \n", std::nullopt},
        {"korvotool 4711\n", std::nullopt},          // fields swapped
        {"0 korvotool\n", std::nullopt},             // no such process
        {"-5 korvotool\n", std::nullopt},
        {"47x1 korvotool\n", std::nullopt},
        {"4711 korvo tool\n", std::nullopt},         // a blank inside the name
        {"4711 korvo\x1b[2Jtool\n", std::nullopt},   // a terminal escape
        {"99999999999999999999999 korvotool\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CLockFile::ParseHolder(c.text), c.expected);
    }
    EXPECT_EQ(CLockFile::ParseHolder("1 " + longest), (LockHolder{1, longest}));
    EXPECT_EQ(CLockFile::ParseHolder("1 " + longest + "k"), std::nullopt);

    // What a holder writes reads back as that holder.
    const LockHolder self = CLockFile::ThisProcess();
    EXPECT_EQ(self.program, ProgramName());
    EXPECT_EQ(CLockFile::ParseHolder(CLockFile::FormatHolder(self)), self);
}

TEST(DeviceLock, AHolderInAnotherProcessIsNamedAndADeadOneBlocksNobody)
{
    testsupport::ScopedRuntimeDir runtime;
    CDeviceLockFile mine(kDevice);
    {
        HolderProcess holder;
        ASSERT_TRUE(holder.Holding());
        std::optional<LockHolder> who;
        EXPECT_EQ(mine.TryAcquire(&who), StiResult::Busy);
        EXPECT_EQ(who, (LockHolder{holder.child.Pid(), ProgramName()}));
        EXPECT_FALSE(mine.Held());

        // The holder dies without letting go: its file stays, naming it, but the kernel
        // has dropped its lock.
        const long deadPid = holder.child.Pid();
        holder.child.Signal(SIGKILL);
        holder.child.Wait();
        EXPECT_EQ(CLockFile::ReadHolder(mine.Path()), (LockHolder{deadPid, ProgramName()}));
    }
    EXPECT_EQ(mine.TryAcquire(), StiResult::Ok);
    EXPECT_EQ(CLockFile::ReadHolder(mine.Path()), CLockFile::ThisProcess()) << "the new holder replaced the record";
}

namespace {
// One device whose driver lets one connection at a time hold its lock.
class ExclusiveConnection : public IStiDriverConnection {
public:
    explicit ExclusiveConnection(std::atomic<const void*>& owner) : m_owner(owner) {}
    ~ExclusiveConnection() override { Unlock(); }
    StiResult Lock() override
    {
        const void* expected = nullptr;
        return m_owner.compare_exchange_strong(expected, this) || expected == this ? StiResult::Ok : StiResult::Busy;
    }
    StiResult Unlock() override
    {
        const void* expected = this;
        return m_owner.compare_exchange_strong(expected, nullptr) ? StiResult::Ok : StiResult::NotLocked;
    }
    StiResult Escape(std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>, std::uint32_t&) override
    {
        return StiResult::Unsupported;
    }

private:
    std::atomic<const void*>& m_owner;
};
} // namespace

TEST(DeviceLock, ADeviceOfThisProcessAloneTakesNoCrossProcessLock)
{
    testsupport::ScopedRuntimeDir runtime;
    HolderProcess other; // holds the lock file a device named kDevice would take
    ASSERT_TRUE(other.Holding());
    std::atomic<const void*> owner{nullptr};
    struct Case {
        bool processLocal;
        StiResult first;
    };
    for (const Case c : {Case{true, StiResult::Ok}, Case{false, StiResult::Busy}}) {
        SCOPED_TRACE(c.processLocal ? "device of this process" : "device other processes reach");
        StiDeviceInfo info{kDevice, "NORVANE QF-7410A USB", 0x04C5, 0x1234, c.processLocal};
        CStiDevice first(info, std::make_unique<ExclusiveConnection>(owner));
        std::optional<LockHolder> who;
        EXPECT_EQ(first.LockDevice(&who), c.first);
        if (c.first != StiResult::Ok) {
            EXPECT_EQ(who, (LockHolder{other.child.Pid(), ProgramName()}));
            continue;
        }
        // Within the process the driver's own lock still keeps a second user out, and the
        // holder it names is this process.
        CStiDevice second(info, std::make_unique<ExclusiveConnection>(owner));
        EXPECT_EQ(second.LockDevice(&who), StiResult::Busy);
        EXPECT_EQ(who, CLockFile::ThisProcess());
        EXPECT_EQ(first.UnLockDevice(), StiResult::Ok);
        EXPECT_EQ(second.LockDevice(&who), StiResult::Ok);
    }
}
