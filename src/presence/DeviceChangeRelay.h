#pragma once

#include "platform/devwatch/DeviceNotifier.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace ui {
class CDialog;
}

// Carries device notifications to a dialog. The notifier may call from any thread, so the
// listener only queues the record and posts kMsgDeviceChange to the dialog; the dialog takes
// the record with Take when that message reaches it, on its own thread.
class CDeviceChangeRelay {
public:
    static constexpr unsigned kMsgDeviceChange = 0x0219;

    CDeviceChangeRelay() = default;
    ~CDeviceChangeRelay() { Stop(); }
    CDeviceChangeRelay(const CDeviceChangeRelay&) = delete;
    CDeviceChangeRelay& operator=(const CDeviceChangeRelay&) = delete;

    // From the dialog's initialisation until Stop (at the latest when its window goes).
    void Start(ui::CDialog& dialog,
               platform::devwatch::CDeviceNotifier& notifier = platform::devwatch::CDeviceNotifier::Instance());
    // When it returns, the listener is no longer called; records not yet taken are dropped.
    void Stop();
    bool IsStarted() const { return m_registration.has_value(); }

    // The oldest record not yet taken; one per kMsgDeviceChange.
    std::optional<platform::devwatch::DeviceNotification> Take();

private:
    struct Mailbox {
        std::mutex lock;
        std::deque<platform::devwatch::DeviceNotification> records;
    };
    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
    std::optional<platform::devwatch::CDeviceListenerRegistration> m_registration;
};
