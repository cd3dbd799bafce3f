#pragma once

#include <string>

namespace platform::devwatch {

class CDeviceNotifier;

// Watches the folder of the still-image driver sockets and raises an arrival when a device
// socket appears and a removal when it goes, with a device-interface path that names the
// device's vendor and product as VID_xxxx and PID_xxxx (DevicePath.h). Runs on its own
// thread between Start and Stop.
class CSocketDeviceWatcher {
public:
    // An empty folder means the user's socket folder (platform::sti::StiSocketFolder()).
    explicit CSocketDeviceWatcher(std::string folder = {});
    CSocketDeviceWatcher(std::string folder, CDeviceNotifier& notifier);
    ~CSocketDeviceWatcher();
    CSocketDeviceWatcher(const CSocketDeviceWatcher&) = delete;
    CSocketDeviceWatcher& operator=(const CSocketDeviceWatcher&) = delete;

    // True when the watcher runs (also when it ran already); false, with a log line, when
    // the folder cannot be watched.
    bool Start();
    void Stop();

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace platform::devwatch
