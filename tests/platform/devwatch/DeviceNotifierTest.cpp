/*
 * Checks the way from a USB event to the listeners: product text such as 1a2b/3c4d/100 is parsed
 * into ids, ids and instance name are formatted into a device interface path, and a notifier hands
 * that path to its listeners as an arrival or removal. The notifier tests pin down delivery order,
 * changes to the listener list during a delivery, and Unregister blocking while another thread is
 * inside the listener.
 */
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"
#include "platform/devwatch/UdevMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform::devwatch;

namespace {

// Flattens notifications into lines such as "a + p1", so order and content compare in one step.
// The lock covers Add alone; tests read lines directly once Notify has returned.
struct Seen {
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(const std::string& who, const DeviceNotification& n)
    {
        std::lock_guard g(lock);
        lines.push_back(who + (n.event == kDeviceArrival ? " + " : " - ") + n.path);
    }
};

} // namespace

TEST(DevicePath, NamesVendorAndProductAsTheToolSearchesThem)
{
    // Ids are padded to four upper-case hex digits, so 4 becomes 0004. In the instance, # and
    // backslash turn into underscores, as # separates the parts of the path.
    struct Case {
        std::uint16_t vid, pid;
        std::string instance, expected;
    } cases[] = {
        {0x1a2b, 0x3c4d, "1-1.4", "\\\\?\\USB#VID_1A2B&PID_3C4D#1-1.4#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"},
        {0x0004, 0x00ff, "vscanner", "\\\\?\\USB#VID_0004&PID_00FF#vscanner#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"},
        {0xffff, 0x0000, "a#b\\c", "\\\\?\\USB#VID_FFFF&PID_0000#a_b_c#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsbDeviceInterfacePath(c.vid, c.pid, c.instance), c.expected) << c.instance;
    // The tool formats "Vid_%04x" and compares in upper case: the same token.
    EXPECT_EQ(UsbIdToken("VID", 0xbeef), "VID_BEEF");
}

TEST(DevicePath, ParsesTheKernelProductValue)
{
    // Ids shorter than four hex digits are accepted, in either case: 4c5/11a/0 gives 0x04c5 and
    // 0x011a. 12345 has a digit too many for 16 bits, and 1a2b/3c4d lacks the second slash.
    struct Case {
        std::string text;
        bool ok;
        std::uint16_t vid, pid;
    } cases[] = {
        {"1a2b/3c4d/100", true, 0x1a2b, 0x3c4d},
        {"4c5/11a/0", true, 0x04c5, 0x011a},
        {"FFFF/ABCD/1", true, 0xffff, 0xabcd},
        {"1a2b/3c4d", false, 0, 0},
        {"12345/1/0", false, 0, 0},
        {"/1/0", false, 0, 0},
        {"1g/2/0", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto ids = ParseUsbProduct(c.text);
        ASSERT_EQ(ids.has_value(), c.ok) << c.text;
        if (ids) {
            EXPECT_EQ(ids->vendorId, c.vid) << c.text;
            EXPECT_EQ(ids->productId, c.pid) << c.text;
        }
    }
}

TEST(DeviceNotifier, InjectedEventsReachEveryListenerInOrder)
{
    Seen seen;
    // Neither registration names a notifier, so both join the one the free Notify functions reach.
    // Declared after seen, they are destroyed before the object their lambdas write to.
    CDeviceListenerRegistration a([&](const DeviceNotification& n) { seen.Add("a", n); });
    CDeviceListenerRegistration b([&](const DeviceNotification& n) {
        EXPECT_EQ(n.deviceType, kDeviceTypeInterface);
        EXPECT_STREQ(n.classGuid.c_str(), kImageClassGuid);
        seen.Add("b", n);
    });
    NotifyDeviceArrival("p1");
    NotifyDeviceRemoval("p1");
    NotifyDeviceArrival("p2");
    const std::vector<std::string> expected = {"a + p1", "b + p1", "a - p1", "b - p1", "a + p2", "b + p2"};
    EXPECT_EQ(seen.lines, expected);
}

TEST(DeviceNotifier, UnregisterStopsDelivery)
{
    CDeviceNotifier notifier;
    Seen seen;
    const auto a = notifier.Register([&](const DeviceNotification& n) { seen.Add("a", n); });
    {
        // The end of the block drops b through its destructor, so x reaches both listeners and y
        // only a.
        CDeviceListenerRegistration b([&](const DeviceNotification& n) { seen.Add("b", n); }, notifier);
        notifier.Notify({kDeviceArrival, kDeviceTypeInterface, kImageClassGuid, "x"});
    }
    notifier.Notify({kDeviceArrival, kDeviceTypeInterface, kImageClassGuid, "y"});
    notifier.Unregister(a);
    notifier.Notify({kDeviceArrival, kDeviceTypeInterface, kImageClassGuid, "z"});
    const std::vector<std::string> expected = {"a + x", "b + x", "a + y"};
    EXPECT_EQ(seen.lines, expected);
}

TEST(DeviceNotifier, ListenerMayUnregisterItselfAndOthersDuringDelivery)
{
    CDeviceNotifier notifier;
    Seen seen;
    // Captured by reference because the listener needs its own id, which Register returns only
    // after the lambda has been built.
    DeviceListenerId a = 0, b = 0, late = 0;
    a = notifier.Register([&](const DeviceNotification& n) {
        seen.Add("a", n);
        notifier.Unregister(a);
        notifier.Unregister(b);
        late = notifier.Register([&](const DeviceNotification& m) { seen.Add("late", m); });
    });
    b = notifier.Register([&](const DeviceNotification& n) { seen.Add("b", n); });
    notifier.Notify({kDeviceArrival, kDeviceTypeInterface, kImageClassGuid, "1"});
    notifier.Notify({kDeviceArrival, kDeviceTypeInterface, kImageClassGuid, "2"});
    notifier.Unregister(late);
    // b was removed before its turn; the listener added during a delivery starts with the next.
    const std::vector<std::string> expected = {"a + 1", "late + 2"};
    EXPECT_EQ(seen.lines, expected);
}

TEST(DeviceNotifier, UnregisterWaitsForADeliveryOnAnotherThread)
{
    CDeviceNotifier notifier;
    // Three flags fix the interleaving: entered shows the delivery is in progress, release lets
    // the listener return, and finished is set as its last act. If Unregister returned early,
    // stopper would read finished as false.
    std::atomic<bool> entered{false}, release{false}, finished{false};
    const auto id = notifier.Register([&](const DeviceNotification&) {
        entered = true;
        while (!release)
            std::this_thread::yield();
        finished = true;
    });
    std::thread source([&] { notifier.Notify({kDeviceArrival, kDeviceTypeInterface, kImageClassGuid, "p"}); });
    while (!entered)
        std::this_thread::yield();
    std::atomic<bool> stopping{false};
    std::thread stopper([&] {
        stopping = true;
        notifier.Unregister(id);
        // The listener may only be torn down once it has returned.
        EXPECT_TRUE(finished.load());
    });
    // Give the stopper every chance to reach Unregister while the listener still runs.
    while (!stopping)
        std::this_thread::yield();
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    release = true;
    stopper.join();
    source.join();
}

TEST(UdevMonitor, EventsBecomeDeviceInterfaceNotifications)
{
    CDeviceNotifier notifier;
    Seen seen;
    CDeviceListenerRegistration r([&](const DeviceNotification& n) { seen.Add("m", n); }, notifier);
    CUdevMonitor monitor(notifier);
    // The result tells whether the event became a notification: bind is neither arrival nor
    // removal, and the third call has no ids to parse.
    EXPECT_TRUE(monitor.Dispatch("add", "1a2b/3c4d/100", "1-1.4"));
    EXPECT_FALSE(monitor.Dispatch("bind", "1a2b/3c4d/100", "1-1.4"));
    EXPECT_FALSE(monitor.Dispatch("add", "", "1-1.4"));
    EXPECT_TRUE(monitor.Dispatch("remove", "1a2b/3c4d/100", "1-1.4"));
    const std::string path = "\\\\?\\USB#VID_1A2B&PID_3C4D#1-1.4#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
    const std::vector<std::string> expected = {"m + " + path, "m - " + path};
    EXPECT_EQ(seen.lines, expected);
}

TEST(UdevMonitor, StartsAndStopsCleanlyWithOrWithoutUdev)
{
    // Whether udev is reachable depends on the machine; either way nothing hangs or leaks.
    CUdevMonitor monitor;
    // The first result is the reference, as it differs between machines: a repeated Start must
    // report the same, and so must a Start after Stop.
    const bool started = monitor.Start();
    EXPECT_EQ(monitor.IsRunning(), started);
    EXPECT_EQ(monitor.Start(), started);
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    monitor.Stop();
    EXPECT_EQ(monitor.Start(), started);
}
