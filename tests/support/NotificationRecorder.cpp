/*
 * Queues notifications from the raising thread under a mutex and hands them to the test oldest
 * first.
 */
#include "support/NotificationRecorder.h"

#include <chrono>

namespace testsupport {

using platform::devwatch::DeviceNotification;

// The registration is the last member, so the queue and its lock exist before the first callback
// and are destroyed after it.
NotificationRecorder::NotificationRecorder(platform::devwatch::CDeviceNotifier& notifier)
    : m_registration(
          [this](const DeviceNotification& d) {
              std::lock_guard lk(m_mutex);
              m_seen.push_back(d);
              m_cv.notify_all();
          },
          notifier)
{
}

bool NotificationRecorder::Next(DeviceNotification& out)
{
    std::unique_lock lk(m_mutex);
    if (!m_cv.wait_for(lk, std::chrono::seconds(20), [this] { return !m_seen.empty(); }))
        return false;
    out = m_seen.front();
    m_seen.pop_front();
    return true;
}

std::size_t NotificationRecorder::Pending()
{
    std::lock_guard lk(m_mutex);
    return m_seen.size();
}

} // namespace testsupport
