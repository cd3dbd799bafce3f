/*
 * Receives USB add and remove events from libudev on a thread of its own and passes them to the
 * notifier as device-interface paths. Start acquires the udev context, the monitor, the stop event
 * and the thread in that order, and Stop releases them, also after a partial start. Run waits for
 * events and hands their texts to Dispatch, which filters and converts them. Listeners run on this
 * thread, so they must not call Stop, which joins it.
 */
#include "platform/devwatch/UdevMonitor.h"

#include "platform/PlatformLog.h"
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::devwatch {

CUdevMonitor::CUdevMonitor(CDeviceNotifier& notifier) : m_notifier(notifier) {}

CUdevMonitor::CUdevMonitor() : CUdevMonitor(CDeviceNotifier::Instance()) {}

CUdevMonitor::~CUdevMonitor()
{
    Stop();
}

bool CUdevMonitor::Start()
{
    if (IsRunning())
        return true;
    m_udev = udev_new();
    if (!m_udev) {
        PlatformLog("USB device monitor: udev is not available (%s)", std::strerror(errno));
        return false;
    }
    // Without a udev daemon its event stream stays silent; the kernel's own events still
    // announce USB devices (before their device nodes are set up, which the tool's
    // reconnect delay covers).
    const bool daemon = access("/run/udev/control", F_OK) == 0;
    m_monitor = udev_monitor_new_from_netlink(m_udev, daemon ? "udev" : "kernel");
    // Holds the reason of the first step that fails; the else-if chain then skips the later steps,
    // which depend on the earlier ones.
    const char* failed = nullptr;
    if (!m_monitor)
        failed = "no event socket";
    else if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0)
        failed = "no filter";
    else if (udev_monitor_enable_receiving(m_monitor) < 0)
        failed = "cannot receive events";
    else if ((m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0)
        failed = "no stop event";
    if (!failed) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            failed = "no thread";
        }
    }
    if (failed) {
        PlatformLog("USB device monitor: not started, %s", failed);
        // Each resource is still null, -1 or not joinable if its step was not reached, so Stop
        // releases just what was acquired and Start can be tried again.
        Stop();
        return false;
    }
    PlatformLog("USB device monitor: started on %s events", daemon ? "udev" : "kernel");
    return true;
}

void CUdevMonitor::Stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        ssize_t n;
        do {
            // A write interrupted by a signal is repeated; without the wake-up the join below
            // would wait for a thread that sits in poll without a timeout.
            n = write(m_stopFd, &one, sizeof one);
        } while (n < 0 && errno == EINTR);
        m_thread.join();
    }
    // Closed only after the join, because Run uses both the stop event and the monitor. Resetting
    // the members makes a second Stop harmless.
    if (m_stopFd >= 0)
        close(m_stopFd);
    m_stopFd = -1;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

bool CUdevMonitor::Dispatch(const std::string& action, const std::string& product,
                            const std::string& sysName)
{
    const bool add = action == "add";
    if (!add && action != "remove")
        return false;
    // Product "1a2b/3c4d/100" with sysName "1-1.4" becomes \\?\USB#VID_1A2B&PID_3C4D#1-1.4#
    // followed by the class GUID. Arrival and removal build the same path from the same values, so
    // a listener can match them.
    const auto ids = ParseUsbProduct(product);
    if (!ids)
        return false;
    DeviceNotification n;
    n.event = add ? kDeviceArrival : kDeviceRemoveComplete;
    n.deviceType = kDeviceTypeInterface;
    n.classGuid = kImageClassGuid;
    n.path = UsbDeviceInterfacePath(ids->vendorId, ids->productId, sysName);
    m_notifier.Notify(n);
    return true;
}

void CUdevMonitor::Run()
{
    // Waits for an event or the stop signal; nothing here is timed.
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            PlatformLog("USB device monitor: stopped, %s", std::strerror(errno));
            return;
        }
        if (fds[1].revents != 0)
            return;
        // Leaving is necessary here: poll would report the condition again at once and the loop
        // would spin.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            PlatformLog("USB device monitor: event socket closed");
            return;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        // May be null although the socket was readable, for instance when the filter drops the
        // message; the loop then waits again.
        udev_device* dev = udev_monitor_receive_device(m_monitor);
        if (!dev)
            continue;
        // libudev returns null for a missing value, from which a std::string must not be built. An
        // empty product makes Dispatch return false.
        auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
        Dispatch(text(udev_device_get_action(dev)), text(udev_device_get_property_value(dev, "PRODUCT")),
                 text(udev_device_get_sysname(dev)));
        // The received device carries a reference that must be given back; Dispatch worked on
        // copies of its strings.
        udev_device_unref(dev);
    }
}

} // namespace platform::devwatch
