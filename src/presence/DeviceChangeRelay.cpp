/*
 * Queues device notifications from the notifier's threads and posts one message to the dialog per
 * record, which Take then hands out in arrival order.
 */
#include "presence/DeviceChangeRelay.h"

#include "ui/Dialog.h"

void CDeviceChangeRelay::Start(ui::CDialog& dialog, platform::devwatch::CDeviceNotifier& notifier)
{
    Stop();
    // The listener holds its own share of the mailbox, not a pointer to the relay.
    auto mailbox = m_mailbox;
    m_registration.emplace(
        [mailbox, &dialog](const platform::devwatch::DeviceNotification& n) {
            {
                std::lock_guard lock(mailbox->lock);
                mailbox->records.push_back(n);
            }
            if (!dialog.PostMessage(kMsgDeviceChange)) {
                // The window is gone: nobody will take it.
                std::lock_guard lock(mailbox->lock);
                mailbox->records.pop_back();
            }
        },
        notifier);
}

void CDeviceChangeRelay::Stop()
{
    // Done before locking: a listener still running may need the lock, and a record it adds is
    // cleared below.
    m_registration.reset();
    std::lock_guard lock(m_mailbox->lock);
    m_mailbox->records.clear();
}

std::optional<platform::devwatch::DeviceNotification> CDeviceChangeRelay::Take()
{
    std::lock_guard lock(m_mailbox->lock);
    if (m_mailbox->records.empty())
        return std::nullopt;
    auto n = std::move(m_mailbox->records.front());
    m_mailbox->records.pop_front();
    return n;
}
