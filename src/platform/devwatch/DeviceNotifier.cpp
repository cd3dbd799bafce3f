#include "platform/devwatch/DeviceNotifier.h"

#include "platform/devwatch/DevicePath.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform::devwatch {

struct CDeviceNotifier::Impl {
    // Held for a whole delivery: keeps notifications in order and lets Unregister wait for a
    // delivery in progress. Recursive so a listener may (un)register from within a delivery.
    std::recursive_mutex deliveryLock;
    std::mutex listLock; // guards listeners and nextId
    std::vector<std::pair<DeviceListenerId, DeviceListener>> listeners;
    DeviceListenerId nextId = 1;
};

CDeviceNotifier::CDeviceNotifier() : m_impl(std::make_unique<Impl>()) {}

CDeviceNotifier::~CDeviceNotifier() = default;

CDeviceNotifier& CDeviceNotifier::Instance()
{
    static CDeviceNotifier notifier;
    return notifier;
}

DeviceListenerId CDeviceNotifier::Register(DeviceListener listener)
{
    std::lock_guard lock(m_impl->listLock);
    const DeviceListenerId id = m_impl->nextId++;
    m_impl->listeners.emplace_back(id, std::move(listener));
    return id;
}

void CDeviceNotifier::Unregister(DeviceListenerId id)
{
    DeviceListener removed; // destroyed outside the list lock
    {
        std::lock_guard lock(m_impl->listLock);
        auto& ls = m_impl->listeners;
        for (auto it = ls.begin(); it != ls.end(); ++it) {
            if (it->first == id) {
                removed = std::move(it->second);
                ls.erase(it);
                break;
            }
        }
    }
    // Wait for a delivery on another thread that may still be calling it.
    std::lock_guard wait(m_impl->deliveryLock);
}

void CDeviceNotifier::Notify(const DeviceNotification& notification)
{
    std::lock_guard delivery(m_impl->deliveryLock);
    // Walk by id so that listeners may change the list while being called; one registered
    // during this delivery gets the next notification, not this one.
    DeviceListenerId last = 0;
    DeviceListenerId limit;
    {
        std::lock_guard lock(m_impl->listLock);
        limit = m_impl->nextId;
    }
    for (;;) {
        DeviceListener call;
        {
            std::lock_guard lock(m_impl->listLock);
            for (const auto& [id, fn] : m_impl->listeners) {
                if (id > last && id < limit) {
                    last = id;
                    call = fn;
                    break;
                }
            }
        }
        if (!call)
            return;
        call(notification);
    }
}

namespace {

void NotifyInterface(unsigned event, const std::string& path)
{
    DeviceNotification n;
    n.event = event;
    n.deviceType = kDeviceTypeInterface;
    n.classGuid = kImageClassGuid;
    n.path = path;
    CDeviceNotifier::Instance().Notify(n);
}

} // namespace

void NotifyDeviceArrival(const std::string& path)
{
    NotifyInterface(kDeviceArrival, path);
}

void NotifyDeviceRemoval(const std::string& path)
{
    NotifyInterface(kDeviceRemoveComplete, path);
}

CDeviceListenerRegistration::CDeviceListenerRegistration(DeviceListener listener,
                                                         CDeviceNotifier& notifier)
    : m_notifier(&notifier), m_id(notifier.Register(std::move(listener)))
{
}

CDeviceListenerRegistration::~CDeviceListenerRegistration()
{
    Reset();
}

void CDeviceListenerRegistration::Reset()
{
    if (m_notifier)
        m_notifier->Unregister(m_id);
    m_notifier = nullptr;
    m_id = 0;
}

} // namespace platform::devwatch
