#pragma once

#include "platform/devwatch/DeviceNotifier.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace testsupport {

// Keeps every device notification a notifier raises, for a test to take in order.
class NotificationRecorder {
public:
    explicit NotificationRecorder(platform::devwatch::CDeviceNotifier& notifier);

    // The next notification; waits for the raising thread with a generous safety limit
    // only (false when none came).
    bool Next(platform::devwatch::DeviceNotification& out);
    std::size_t Pending();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<platform::devwatch::DeviceNotification> m_seen;
    platform::devwatch::CDeviceListenerRegistration m_registration;
};

} // namespace testsupport
