/*
 * Starts the built scanner daemon as a child process and drives it over its socket, through the
 * same transport class as the other link tests. A test first waits for the daemon's ready line,
 * then opens, sends commands and ends the daemon with a signal whose effect it checks. Daemon,
 * device watcher and transport meet in the socket folder of a runtime directory made for each
 * test. For the case of two tools at once, this program is started a second time and runs only the
 * disabled test at the end.
 */
#include "StiRig.h"

#include "link/CmdError.h"
#include "platform/Clock.h"
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"
#include "platform/devwatch/SocketDeviceWatcher.h"
#include "support/ChildProcess.h"
#include "support/NotificationRecorder.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/ScannerConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <iostream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace linktest;

namespace {

using Child = testsupport::ChildProcess;

// Watches a folder for sockets coming and going.
class FolderWatch {
public:
    // The watch sees only what happens after it is added, so it has to exist before the daemon
    // starts.
    explicit FolderWatch(const std::string& folder)
    {
        // The close-on-exec flag keeps the descriptor out of the child processes started later.
        m_fd = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(m_fd, folder.c_str(), IN_DELETE | IN_MOVED_TO | IN_CREATE);
    }
    ~FolderWatch() { ::close(m_fd); }
    // The next event about name: "gone" or "here"; "" when none comes within the safety limit.
    std::string Next(const std::string& name)
    {
        for (;;) {
            // One read can return several events, for instance a removal and the return after it.
            // They stay queued, so a later call gets them in order without polling again.
            while (m_pending.empty()) {
                pollfd p {m_fd, POLLIN, 0};
                if (::poll(&p, 1, 20000) <= 0) // a safety net only: the events come at once
                    return "";
                // The buffer is read through inotify_event pointers, so it needs the alignment of
                // that type.
                alignas(inotify_event) char buffer[4096];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                for (ssize_t off = 0; off < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
                    if (e->len && name == e->name)
                        m_pending.push_back((e->mask & IN_DELETE) ? "gone" : (e->mask & IN_MOVED_TO) ? "here" : "");
                    // Events vary in length: the header is followed by len bytes of name, padding
                    // included.
                    off += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
            std::string ev = m_pending.front();
            m_pending.erase(m_pending.begin());
            // A plain create is queued as an empty string and skipped here. Only a rename to the
            // name counts as "here".
            if (!ev.empty())
                return ev;
        }
    }

private:
    int m_fd;
    std::vector<std::string> m_pending;
};

const std::string kDaemon = KORVO_BINARY_DIR "/src/korvo-vscannerd";
// Byte 4 asks for 24h, that is 36 bytes, which is the size of the buffer in Product.
const std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
const std::uint8_t kReset[10] = {0xFF, 0, 0xC7, 0, 0, 0, 0, 0, 0, 0};

std::string Product(CSTIIF& t)
{
    std::uint8_t data[36] = {};
    t.ReadCommand(CCDB(kInquiry, sizeof kInquiry), data, sizeof data);
    // In standard inquiry data the product name starts at byte 16. Its field is 16 bytes long, but
    // the first 8 are enough for a name such as QF-7410A.
    return std::string(reinterpret_cast<const char*>(data) + 16, 8);
}

class DaemonEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::sti::ResetStiDrivers();
        folder = platform::sti::StiSocketFolder();
        // A fatal failure in SetUp keeps the test body from running, so a missing folder or daemon
        // shows up as one clear message.
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(::access(kDaemon.c_str(), X_OK), 0) << kDaemon << " is not built";
    }
    testsupport::ScopedRuntimeDir runtime;
    std::string folder;
};

} // namespace

TEST_F(DaemonEndToEnd, OpenInquireResetLeaveArriveReopen)
{
    // The folder watch, the recorder and the device watcher are all in place before the daemon
    // starts; otherwise its arrival could be missed.
    FolderWatch watch(folder);
    platform::devwatch::CDeviceNotifier notifier;
    testsupport::NotificationRecorder notifications(notifier);
    platform::devwatch::CSocketDeviceWatcher watcher(folder, notifier);
    ASSERT_TRUE(watcher.Start());
    Child daemon({kDaemon, "--model", "QF-7410A", "--reset-delay", "0", "--seed", "7"});
    ASSERT_TRUE(daemon.Started());
    const std::string ready = daemon.ReadLine();
    ASSERT_EQ(ready, "ready " + folder + "/qf-7410a.sock");
    EXPECT_EQ(watch.Next("qf-7410a.sock"), "here");
    // The tool's device watcher raises the arrival, naming the scanner's USB ids.
    const vscanner::ScannerConfig config;
    // The expected path is built from the vendor id, the product id of the model and the socket
    // name. The later removal and return must carry the same path.
    const std::string path = platform::devwatch::UsbDeviceInterfacePath(
        config.usbVendorId, vscanner::GetModelInfo(vscanner::Model::QF7410A).usbProductId, "qf-7410a.sock");
    platform::devwatch::DeviceNotification arrival;
    ASSERT_TRUE(notifications.Next(arrival));
    EXPECT_EQ(arrival.event, platform::devwatch::kDeviceArrival);
    EXPECT_EQ(arrival.path, path);

    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.GetDeviceName(), "STI\\NORVANE QF-7410A USB");
    EXPECT_EQ(Product(t), "QF-7410A");

    // The reset command itself must succeed: its answer arrives before the device leaves.
    EXPECT_FALSE(CatchCmdError([&] { t.Command(CCDB(kReset, sizeof kReset)); }));
    EXPECT_EQ(watch.Next("qf-7410a.sock"), "gone") << "the reset makes the device leave";
    EXPECT_EQ(watch.Next("qf-7410a.sock"), "here") << "and come back";
    EXPECT_TRUE(CatchCmdError([&] { Product(t); })) << "the old connection ended with the departure";
    // The tool's device watcher saw the reset's leaving and coming back.
    for (unsigned event : {platform::devwatch::kDeviceRemoveComplete, platform::devwatch::kDeviceArrival}) {
        platform::devwatch::DeviceNotification n;
        ASSERT_TRUE(notifications.Next(n));
        // The order matters: removal first, then arrival.
        EXPECT_EQ(n.event, event);
        EXPECT_EQ(n.path, path);
    }

    t.Close();
    // Presence is tested without an open connection.
    EXPECT_TRUE(t.IsDevicePresent());
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(Product(t), "QF-7410A");
    t.Close();

    daemon.Signal(SIGTERM);
    const int status = daemon.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(watch.Next("qf-7410a.sock"), "gone") << "a clean stop removes the socket";
    EXPECT_FALSE(t.IsDevicePresent());
}

TEST_F(DaemonEndToEnd, DaemonThatDiesFailsTheCommandInsteadOfHanging)
{
    Child daemon({kDaemon, "--model", "QF-7010A"});
    ASSERT_TRUE(daemon.Started());
    ASSERT_FALSE(daemon.ReadLine().empty());
    // This daemon plays another model, so the transport is given that model's device name.
    TestSTIIF t({"STI\\NORVANE QF-7010A USB"});
    ASSERT_TRUE(t.Open());
    // SIGKILL cannot be caught, so the daemon gets no chance to remove its socket. The presence
    // test at the end therefore has to look at more than the file.
    daemon.Signal(SIGKILL);
    // Waiting here makes sure that the daemon is gone before the command is sent.
    daemon.Wait();
    auto err = CatchCmdError([&] { Product(t); });
    ASSERT_TRUE(err);
    EXPECT_FALSE(err->GetMessageText().empty());
    t.Close();
    EXPECT_FALSE(t.IsDevicePresent()) << "a socket nobody answers is no device";
}

TEST_F(DaemonEndToEnd, DaemonKilledMidCommandGivesNotConnected)
{
    // Over the simulated USB link a 1 MiB read takes about 27 ms of real time in the
    // daemon, so the kill lands inside a command (or, rarely, between two: the outcome
    // must be the same).
    Child daemon({kDaemon, "--model", "QF-7410A", "--usb-link"});
    ASSERT_TRUE(daemon.Started());
    ASSERT_FALSE(daemon.ReadLine().empty());
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    // Bytes 6 to 8 hold the length high byte first: 10h, 00h, 00h is 1,048,576, the size of the
    // buffer below.
    const std::uint8_t read1MiB[10] = {0x3B, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0};
    std::atomic<int> reads{0};
    std::optional<CCmdError> error;
    std::thread reader([&] {
        CMsgBuffer buffer(1u << 20);
        error = CatchCmdError([&] {
            // The loop has no exit of its own; the error thrown when the daemon dies ends it.
            for (;;) {
                t.ExecuteRead(CCDB(read1MiB, sizeof read1MiB), buffer);
                ++reads;
            }
        });
    });
    // The kill waits for one complete read, which proves that the link worked before it broke.
    while (reads == 0)
        std::this_thread::yield();
    daemon.Signal(SIGKILL);
    daemon.Wait();
    // After the join the error can be read without a lock. The counter is atomic because both
    // threads use it while the reader runs.
    reader.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetMessageText(), "The scanner is not connected.") << error->what();
    EXPECT_EQ(error->GetLinkFault(), LinkFault::Disconnected) << error->what();
    EXPECT_NE(std::string(error->what()).find("command 3Bh"), std::string::npos) << error->what();
    t.Close();
}

TEST_F(DaemonEndToEnd, SecondToolProcessIsRefusedAtOnceAndToldWhoHoldsTheDevice)
{
    Child daemon({kDaemon, "--model", "QF-7410A"});
    ASSERT_TRUE(daemon.Started());
    ASSERT_FALSE(daemon.ReadLine().empty());

    // The first tool: this test program again, holding the device open until told to stop.
    Child holder({Child::Self(), "--gtest_also_run_disabled_tests", "--gtest_filter=DaemonHolder.DISABLED_HoldDeviceOpen"});
    ASSERT_TRUE(holder.Started());
    // The test framework prints lines of its own first, so this waits for the one line that says
    // the device is held.
    ASSERT_TRUE(holder.WaitForLine("holding")) << "the holder ended early";

    // A clock that never moves: an open that waited on it would never come back.
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    TestSTIIF second;
    // The open runs on another thread so that a hang becomes a failed check after 30 seconds of
    // real time and does not block here.
    auto pending = std::async(std::launch::async, [&] { return second.Open(); });
    const bool answered = pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The clock is a local object, so it is taken out of use before an assert can leave the test
    // and destroy it.
    platform::SetClock(nullptr);
    ASSERT_TRUE(answered) << "the open waited for the holder";
    EXPECT_FALSE(pending.get());
    const auto error = second.GetOpenError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetLinkFault(), LinkFault::InUse) << error->what();
    ASSERT_TRUE(error->GetHolder());
    EXPECT_EQ(error->GetHolder()->pid, holder.Pid());
    // The holder is this same program, so its file name is the one the message must show.
    const std::string program = std::filesystem::path(Child::Self()).filename().string();
    EXPECT_EQ(error->GetMessageText(),
              program + " (pid " + std::to_string(holder.Pid()) + ") is using NORVANE QF-7410A USB (virtual)");
    EXPECT_FALSE(second.IsOpen());

    // The end of its input is what tells the holder to finish.
    holder.CloseStdin();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(second.Open()) << "free again once the first tool has gone";
    // A successful open also clears the error left by the refused one.
    EXPECT_FALSE(second.GetOpenError());
}

// FFh 44h / 43h: set and get the factory scale, a value the state file keeps.
std::uint16_t FactoryScale(CSTIIF& t)
{
    const std::uint8_t get[10] = {0xFF, 0, 0x43, 0, 0, 0, 0, 0, 2, 0};
    std::uint8_t data[2] = {};
    t.ReadCommand(CCDB(get, sizeof get), data, sizeof data);
    // The value travels high byte first; SetFactoryScale splits it the same way.
    return std::uint16_t(data[0] << 8 | data[1]);
}

void SetFactoryScale(CSTIIF& t, std::uint16_t value)
{
    const std::uint8_t set[10] = {0xFF, 0, 0x44, 0, 0, 0, 0, 0, 2, 0};
    const std::uint8_t data[2] = {std::uint8_t(value >> 8), std::uint8_t(value)};
    t.WriteCommand(CCDB(set, sizeof set), data, sizeof data);
}

TEST_F(DaemonEndToEnd, StateFileKeepsTheDeviceMemoryAcrossRestarts)
{
    const std::string state = runtime.Path() + "/qf-7410a.state";
    std::uint16_t scale = 0;
    {
        Child daemon({kDaemon, "--state", state});
        ASSERT_TRUE(daemon.Started());
        ASSERT_FALSE(daemon.ReadLine().empty());
        TestSTIIF t;
        ASSERT_TRUE(t.Open());
        // The exclusive or with a nonzero constant always changes the value, so finding it after
        // the restart cannot be mistaken for finding the old one.
        scale = std::uint16_t(FactoryScale(t) ^ 0x5A5A);
        EXPECT_FALSE(CatchCmdError([&] { SetFactoryScale(t, scale); }));
        t.Close();
        daemon.Signal(SIGTERM);
        const int status = daemon.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_EQ(::access(state.c_str(), R_OK), 0) << "saved on SIGTERM";
    {
        // The second run uses another seed, to show that the value comes from the state file.
        Child daemon({kDaemon, "--state", state, "--seed", "9"});
        ASSERT_TRUE(daemon.Started());
        ASSERT_FALSE(daemon.ReadLine().empty());
        TestSTIIF t;
        ASSERT_TRUE(t.Open());
        EXPECT_EQ(FactoryScale(t), scale) << "loaded at start";
        t.Close();
        daemon.Signal(SIGINT);
        // A raw wait status of 0 means a normal exit with code 0, so SIGINT stops the daemon as
        // cleanly as SIGTERM.
        EXPECT_EQ(daemon.Wait(), 0);
    }

    // A file that does not load stops the daemon before it serves, and stays as it was.
    ASSERT_EQ(::truncate(state.c_str(), 20), 0);
    Child daemon({kDaemon, "--state", state});
    ASSERT_TRUE(daemon.Started());
    // An empty line here means the output ended without a ready message.
    EXPECT_EQ(daemon.ReadLine(), "") << "never ready";
    const int status = daemon.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    struct stat st {};
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    // Still 20 bytes: the failed start did not write a new state over the damaged file.
    EXPECT_EQ(st.st_size, 20);
    EXPECT_FALSE(TestSTIIF().IsDevicePresent());
}

// Run by the test above in a child process, in the runtime folder it was given.
TEST(DaemonHolder, DISABLED_HoldDeviceOpen)
{
    // The DISABLED_ prefix keeps this out of ordinary runs, where it would wait for input. The
    // parent test names it in the filter and allows disabled tests.
    TestSTIIF t;
    ASSERT_TRUE(t.Open());
    // Output to a pipe is buffered, so without the flush the parent would not see the line while
    // this process waits.
    std::cout << "holding\n" << std::flush;
    char c;
    // Input bytes are ignored; read returns 0 once the parent closes its end, and the transport is
    // then destroyed on return.
    while (::read(0, &c, 1) > 0) {
    }
}
