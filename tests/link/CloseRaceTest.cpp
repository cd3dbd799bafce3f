// A command racing Close on another thread: the command keeps its device (or library) until
// it ends and fails with a clear error; nothing is used after it has gone. Run under the
// sanitizers (make test-asan) these show any use after free.
#include "FakeSgSystem.h"
#include "StiRig.h"

#include "link/CmdError.h"
#include "link/Scsi.h"
#include "link/StiContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace linktest;

namespace {

const std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};

class StiCloseRace : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override { platform::sti::ResetStiDrivers(); }
    void TearDown() override { platform::sti::ResetStiDrivers(); }
    testsupport::ScopedRuntimeDir runtime;
};

} // namespace

TEST_P(StiCloseRace, FailingCommandFinishingAfterCloseReadsNotConnected)
{
    StiDeviceRig rig(GetParam(), vscanner::Model::QF7410A, "qf7410a");
    ASSERT_TRUE(rig.started);
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    StiWorker& worker = StiContext::Current()->Worker();
    // The command fails at the device (so the transport goes on to ask for sense) but is
    // held at the device until Close has begun.
    rig.scanner->FailCommandNumber(1, vscanner::sense::kCoverOpen);
    rig.target->gateOpcode = 0x00;
    std::optional<CCmdError> error;
    std::thread command([&] { error = CatchCmdError([&] { t.Command(CCDB(kTestUnitReady, 6)); }); });
    rig.target->WaitAtGate();
    std::thread closer([&] { t.Close(); });
    while (worker.Queued() == 0) // Close's unlock waits behind the held command
        std::this_thread::yield();
    rig.target->OpenGate();
    closer.join();
    command.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetLinkFault(), LinkFault::NotOpen) << error->what();
    EXPECT_EQ(error->GetMessageText(), "The scanner is not connected.");
    EXPECT_NE(std::string(error->what()).find("command 00h"), std::string::npos) << error->what();
    EXPECT_FALSE(t.IsOpen());
    EXPECT_TRUE(t.Open()) << "the device is free for the next open";
}

TEST_P(StiCloseRace, CommandsOnManyThreadsWhileTheTransportClosesAndReopens)
{
    StiDeviceRig rig(GetParam(), vscanner::Model::QF7410A, "qf7410a");
    ASSERT_TRUE(rig.started);
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    std::atomic<bool> stop{false};
    std::atomic<int> ok{0}, notConnected{0}, other{0};
    std::vector<std::thread> senders;
    for (int k = 0; k < 3; ++k)
        senders.emplace_back([&, k] {
            int n = 0;
            while (!stop) {
                // Every fourth command of a thread fails at the device first.
                if (++n % 4 == k)
                    rig.scanner->FailCommandNumber(1, vscanner::sense::kCoverOpen);
                const auto error = CatchCmdError([&] { t.Command(CCDB(kTestUnitReady, 6)); });
                if (!error)
                    ++ok;
                else if (error->GetLinkFault() == LinkFault::NotOpen)
                    ++notConnected;
                else if (error->GetLinkFault() == LinkFault::None && !error->GetMessageText().empty())
                    ++other; // the device's own answer
                else
                    ADD_FAILURE() << error->what();
            }
        });
    for (int round = 0; round < 20; ++round) {
        t.Close();
        std::this_thread::yield();
        EXPECT_TRUE(t.Open()) << round;
    }
    stop = true;
    for (auto& s : senders)
        s.join();
    EXPECT_GT(ok.load(), 0);
    EXPECT_GT(notConnected.load(), 0) << "some commands met a closed transport";
}

INSTANTIATE_TEST_SUITE_P(Transports, StiCloseRace, ::testing::Values(Transport::InProcess, Transport::Socket),
                         [](const auto& info) { return std::string(TransportName(info.param)); });

TEST(ScsiCloseRace, CommandInTheLibraryWhenCloseUnloadsItCompletesAndReadsNotConnected)
{
    FakeSgSystem sys;
    platform::sg::SetSgSystem(&sys);
    vscanner::CVirtualScanner scanner;
    RecordingTarget target(scanner);
    sys.nodes.push_back({0, 0, &target});
    class Scsi : public CScsi {
    public:
        ~Scsi() override { Close(); }
        std::string GetCandidateName(int index) override { return index == 0 ? "ASPI\\NORVANE QF-7410A" : ""; }
    } scsi;
    ASSERT_TRUE(scsi.Open());
    scanner.FailCommandNumber(1, vscanner::sense::kCoverOpen);
    target.gateOpcode = 0x00;
    std::optional<CCmdError> error;
    std::thread command([&] { error = CatchCmdError([&] { scsi.Command(CCDB(kTestUnitReady, 6)); }); });
    target.WaitAtGate();
    scsi.Close(); // the library's last use goes while the command is inside it
    EXPECT_EQ(scsi.GetHostAdapterId(), -1);
    target.OpenGate();
    command.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetMessageText(), "The scanner is not connected.") << error->what();
    // A command after the close fails the same way, without reaching the library.
    const auto after = CatchCmdError([&] { scsi.Command(CCDB(kTestUnitReady, 6)); });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->GetLinkFault(), LinkFault::NotOpen);
    platform::sg::SetSgSystem(nullptr);
}
