#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::devwatch {

// Event codes and record type as the tool's notification handlers test them.
inline constexpr unsigned kDeviceArrival = 0x8000;
inline constexpr unsigned kDeviceRemoveComplete = 0x8004;
inline constexpr unsigned kDeviceTypeInterface = 5;

// One device-interface notification: the event and its record (type, interface class and
// device path; see DevicePath.h for the path's form).
struct DeviceNotification {
    unsigned event = kDeviceArrival;
    unsigned deviceType = kDeviceTypeInterface;
    std::string classGuid;
    std::string path;
};

using DeviceListener = std::function<void(const DeviceNotification&)>;
using DeviceListenerId = std::uint64_t;

// The process-wide hub between device sources (the USB monitor, socket devices, the
// in-process virtual scanner) and the windows that wait for devices.
//
// Notifications are delivered one at a time, on the thread that raised them, to every
// listener in the order of registration; two notifications never overlap, so each listener
// sees them in the order they were raised. A listener must not block (a dialog posts the
// record to itself); it may register or unregister listeners. When Unregister returns, the
// listener is not running and will not be called again, unless Unregister was called from
// within a delivery on the same thread, where only later deliveries are stopped.
class CDeviceNotifier {
public:
    static CDeviceNotifier& Instance();

    DeviceListenerId Register(DeviceListener listener);
    void Unregister(DeviceListenerId id);

    void Notify(const DeviceNotification& notification);

    CDeviceNotifier();
    ~CDeviceNotifier();
    CDeviceNotifier(const CDeviceNotifier&) = delete;
    CDeviceNotifier& operator=(const CDeviceNotifier&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Shorthands on the process-wide hub, for device sources: an arrival or removal of the
// device interface with this path (interface class of imaging devices).
void NotifyDeviceArrival(const std::string& path);
void NotifyDeviceRemoval(const std::string& path);

// Registration that ends with its owner (a dialog holds one while its window exists).
class CDeviceListenerRegistration {
public:
    CDeviceListenerRegistration() = default;
    explicit CDeviceListenerRegistration(DeviceListener listener,
                                         CDeviceNotifier& notifier = CDeviceNotifier::Instance());
    ~CDeviceListenerRegistration();
    CDeviceListenerRegistration(const CDeviceListenerRegistration&) = delete;
    CDeviceListenerRegistration& operator=(const CDeviceListenerRegistration&) = delete;

    bool IsRegistered() const { return m_notifier != nullptr; }
    void Reset();

private:
    CDeviceNotifier* m_notifier = nullptr;
    DeviceListenerId m_id = 0;
};

} // namespace platform::devwatch
