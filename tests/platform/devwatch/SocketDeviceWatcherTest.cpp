/*
 * Runs a folder watcher against real Unix sockets and checks what it reports to a notifier. When a
 * device socket appears, the watcher asks it for its identity; the ids in the answer and the
 * socket's file name form the path of the arrival, and the socket's leaving gives a removal with
 * the same path. The first test takes events one at a time from a recorder, so its starts and
 * stops must stay in step with the assertions. The others cover a socket that never answers and a
 * folder that does not exist.
 */
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"
#include "platform/devwatch/SocketDeviceWatcher.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/SocketStiServer.h"
#include "support/NotificationRecorder.h"
#include "support/ScopedRuntimeDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform::devwatch;
using namespace platform::sti;

namespace {

// One device with a known identity; the watcher only asks who it is.
class IdentityDriver : public IStiDriver {
public:
    StiResult ListDevices(std::vector<StiDeviceInfo>& out) override
    {
        // These two ids reach the expected path as VID_1A2B and PID_00C4.
        out.push_back({"id:1", "NORVANE QF-7410A USB", 0x1A2B, 0x00C4});
        return StiResult::Ok;
    }
    StiResult Connect(const std::string&, std::unique_ptr<IStiDriverConnection>& out) override
    {
        struct Conn : IStiDriverConnection {
            StiResult Lock() override { return StiResult::Ok; }
            StiResult Unlock() override { return StiResult::Ok; }
            StiResult Escape(std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                             std::uint32_t&) override
            {
                return StiResult::Unsupported;
            }
        };
        out = std::make_unique<Conn>();
        return StiResult::Ok;
    }
};

// The instance part is the socket's file name, so it must match the name given to server in the
// first test.
const std::string kPath = "\\\\?\\USB#VID_1A2B&PID_00C4#qf-7410a.sock#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

} // namespace

TEST(SocketDeviceWatcher, DeviceSocketsComingAndGoingAreArrivalsAndRemovals)
{
    testsupport::ScopedRuntimeDir runtime;
    const std::string folder = StiSocketFolder();
    ASSERT_FALSE(folder.empty());
    auto driver = std::make_shared<IdentityDriver>();
    CDeviceNotifier notifier;
    testsupport::NotificationRecorder seen(notifier);

    // Present before the watcher starts: no arrival, but its leaving is reported.
    CSocketStiServer early(folder + "/early.sock", driver, "id:1");
    ASSERT_EQ(early.Start(), StiResult::Ok);

    // Started after early but before server, so the first notification expected is server's
    // arrival.
    CSocketDeviceWatcher watcher(folder, notifier);
    ASSERT_TRUE(watcher.Start());

    CSocketStiServer server(folder + "/qf-7410a.sock", driver, "id:1");
    ASSERT_EQ(server.Start(), StiResult::Ok);
    DeviceNotification n;
    ASSERT_TRUE(seen.Next(n));
    EXPECT_EQ(n.event, kDeviceArrival);
    EXPECT_EQ(n.deviceType, kDeviceTypeInterface);
    EXPECT_EQ(n.classGuid, kImageClassGuid);
    EXPECT_EQ(n.path, kPath) << "ids from the identity the device answers";

    server.Stop();
    ASSERT_TRUE(seen.Next(n));
    EXPECT_EQ(n.event, kDeviceRemoveComplete);
    EXPECT_EQ(n.path, kPath);

    ASSERT_EQ(server.Start(), StiResult::Ok);
    ASSERT_TRUE(seen.Next(n));
    EXPECT_EQ(n.event, kDeviceArrival) << "and it comes back";

    early.Stop();
    ASSERT_TRUE(seen.Next(n));
    EXPECT_EQ(n.event, kDeviceRemoveComplete);
    EXPECT_NE(n.path.find("#early.sock#"), std::string::npos) << n.path;

    // Files that are not device sockets raise nothing: a stale file, a temporary name, a
    // socket that vanishes unseen. The server's arrival after them shows they were passed.
    ASSERT_EQ(::close(::creat((folder + "/plain.sock").c_str(), 0600)), 0);
    ::unlink((folder + "/plain.sock").c_str());
    // This file keeps its name to the end, so a watcher that ignored the suffix could raise an
    // extra notification here.
    ASSERT_EQ(::close(::creat((folder + "/x.sock.new").c_str(), 0600)), 0);
    server.Stop();
    ASSERT_TRUE(seen.Next(n));
    EXPECT_EQ(n.event, kDeviceRemoveComplete);
    ASSERT_EQ(server.Start(), StiResult::Ok);
    ASSERT_TRUE(seen.Next(n));
    EXPECT_EQ(n.event, kDeviceArrival);
    EXPECT_EQ(n.path, kPath);

    // The watcher stops first, so the server's own stop below must go unreported and Pending stays
    // 0.
    watcher.Stop();
    EXPECT_FALSE(watcher.IsRunning());
    server.Stop();
    EXPECT_EQ(seen.Pending(), 0u) << "nothing after Stop";
}

TEST(SocketDeviceWatcher, StopCutsShortAnIdentityRequestThatGetsNoAnswer)
{
    testsupport::ScopedRuntimeDir runtime;
    const std::string folder = StiSocketFolder();
    CDeviceNotifier notifier;
    testsupport::NotificationRecorder seen(notifier);
    CSocketDeviceWatcher watcher(folder, notifier);
    ASSERT_TRUE(watcher.Start());

    // A socket that listens but never answers: the watcher waits for its identity.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Bound under a temporary name and renamed once listening, so mute.sock never appears while a
    // connect would still be refused.
    const std::string temp = folder + "/mute.sock.new";
    std::strcpy(addr.sun_path, temp.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::rename(temp.c_str(), (folder + "/mute.sock").c_str()), 0);
    // Its connection shows up in the backlog once the watcher is asking.
    pollfd p {fd, POLLIN, 0};
    // poll reports POLLIN on a listening socket when a connection is pending. It is never accepted
    // here, so the request is still unanswered when Stop is called.
    ASSERT_EQ(::poll(&p, 1, 20000), 1);

    const auto start = std::chrono::steady_clock::now();
    watcher.Stop();
    // Half the timeout separates the two outcomes: a Stop that sat out the identity request would
    // take close to kIdentityTimeoutMs and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(CSocketDeviceWatcher::kIdentityTimeoutMs / 2));
    EXPECT_EQ(seen.Pending(), 0u) << "a socket that does not answer is no device";
    ::close(fd);
}

TEST(SocketDeviceWatcher, FolderThatCannotBeWatchedFailsStart)
{
    CDeviceNotifier notifier;
    // The path does not exist, and a failed Start must also leave the watcher not running.
    CSocketDeviceWatcher watcher("/nonexistent-korvo-folder/sti", notifier);
    EXPECT_FALSE(watcher.Start());
    EXPECT_FALSE(watcher.IsRunning());
}
