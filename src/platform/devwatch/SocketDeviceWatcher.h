#pragma once

#include <memory>
#include <string>

namespace platform::devwatch {

class CDeviceNotifier;

// Watches the folder of the still-image driver sockets and raises an arrival when a device
// socket appears and a removal when it goes, with a device-interface path that names the
// device's vendor and product as VID_xxxx and PID_xxxx (DevicePath.h; the instance is the
// socket's name). Runs on its own thread between Start and Stop.
//
// Vendor and product come from the identity the driver process answers on its socket (the
// Hello of the socket protocol). A socket that does not answer within kIdentityTimeout is no
// device (the still-image device list skips it too) and raises nothing. A removal is raised
// only for a socket that was a device: one that arrived while watching, or one that was
// already there and answered when Start looked at the folder.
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
    // Ends the thread (a pending identity request is cut short); returns at once when it
    // does not run.
    void Stop();
    bool IsRunning() const;

    static constexpr int kIdentityTimeoutMs = 5000;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::devwatch
