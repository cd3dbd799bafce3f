#pragma once

#include <string>
#include <thread>

struct udev;
struct udev_monitor;

namespace platform::devwatch {

class CDeviceNotifier;

// Watches USB devices (subsystem "usb", type "usb_device") through libudev on its own thread
// and raises an arrival or removal on the notifier for each one, with a device-interface path
// that names its vendor and product (DevicePath.h; the instance is the bus position, e.g.
// "1-1.4"). Where udev is not available (a container, a build machine) Start logs one line and
// returns false; the tool then relies on its timers and on the other device sources.
class CUdevMonitor {
public:
    explicit CUdevMonitor(CDeviceNotifier& notifier);
    CUdevMonitor();
    ~CUdevMonitor();
    CUdevMonitor(const CUdevMonitor&) = delete;
    CUdevMonitor& operator=(const CUdevMonitor&) = delete;

    // True when the monitor runs (also when it ran already).
    bool Start();
    // Ends the thread and closes the monitor; returns at once when it does not run.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // Turns one udev event into a notification; false when the event is not an add or remove
    // of a device whose PRODUCT value names vendor and product.
    bool Dispatch(const std::string& action, const std::string& product, const std::string& sysName);

private:
    void Run();

    CDeviceNotifier& m_notifier;
    ::udev* m_udev = nullptr;
    ::udev_monitor* m_monitor = nullptr;
    int m_stopFd = -1;
    std::thread m_thread;
};

} // namespace platform::devwatch
