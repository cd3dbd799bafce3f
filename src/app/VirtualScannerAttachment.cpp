#include "app/VirtualScannerAttachment.h"

#include "platform/Clock.h"
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDevice.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using TimePoint = platform::IClock::TimePoint;

// What the presence listener and the watcher thread share. The listener may outlive the
// attachment for a moment (the device copies its listeners before calling them), so it holds
// this, not the attachment.
struct WatchState {
    std::mutex lock;
    std::condition_variable wake;   // the watcher: a new arrival time, or stop
    std::condition_variable ready;  // the listener: the watcher waits for the new time
    TimePoint arrivalAt = platform::IClock::Forever;
    std::uint64_t change = 0;       // raised with each new arrival time
    std::uint64_t seen = 0;         // the change the watcher waits with
    bool stop = false;
    std::thread::id watcher;
};

class CAttachment final : public CVirtualScannerAttachment {
public:
    CAttachment(std::unique_ptr<vscanner::CVirtualStiDevice> device, std::string model)
        : m_device(std::move(device)), m_model(std::move(model))
    {
        vscanner::CVirtualScanner& scanner = m_device->Scanner();
        const vscanner::DeviceIdentity id = scanner.Identity();
        m_path = platform::devwatch::UsbDeviceInterfacePath(id.usbVendorId, id.usbProductId, "virtual-" + m_model);
        m_thread = std::thread([this] { Watch(); });
        m_listenerId = scanner.AddPresenceListener(
            [state = m_state, path = m_path, &scanner](const vscanner::PresenceState& p) {
                OnPresence(*state, scanner, path, p);
            });
        platform::devwatch::NotifyDeviceArrival(m_path);
    }

    ~CAttachment() override
    {
        {
            std::lock_guard lk(m_state->lock);
            m_state->stop = true;
        }
        m_state->wake.notify_all();
        m_state->ready.notify_all();
        m_thread.join();
        m_device->Scanner().RemovePresenceListener(m_listenerId);
        m_device.reset();
        platform::devwatch::NotifyDeviceRemoval(m_path);
    }

    std::string Model() const override { return m_model; }
    vscanner::CVirtualScanner& Device() override { return m_device->Scanner(); }
    std::string DevicePath() const override { return m_path; }

private:
    // Called on the thread that caused or observed the change, without the device's lock.
    static void OnPresence(WatchState& state, vscanner::CVirtualScanner& scanner, const std::string& path,
                           const vscanner::PresenceState& p)
    {
        if (p.present) {
            platform::devwatch::NotifyDeviceArrival(path);
            std::lock_guard lk(state.lock);
            state.arrivalAt = platform::IClock::Forever;
            ++state.change;
            state.wake.notify_all();
            return;
        }
        platform::devwatch::NotifyDeviceRemoval(path);
        const auto next = scanner.NextArrival();
        std::unique_lock lk(state.lock);
        state.arrivalAt = next ? *next : platform::IClock::Forever;
        const std::uint64_t change = ++state.change;
        state.wake.notify_all();
        // Hand over only once the watcher waits for the new time on the clock: whoever
        // advances a virtual clock next then wakes it at exactly that time.
        if (std::this_thread::get_id() != state.watcher)
            state.ready.wait(lk, [&] { return state.stop || state.seen >= change; });
    }

    void Watch()
    {
        WatchState& s = *m_state;
        std::unique_lock lk(s.lock);
        s.watcher = std::this_thread::get_id();
        while (!s.stop) {
            const std::uint64_t change = s.change;
            const TimePoint at = s.arrivalAt;
            s.seen = change;
            s.ready.notify_all();
            const bool woken = platform::GetClock().WaitUntil(lk, s.wake, at, [&] { return s.stop || s.change != change; });
            if (woken)
                continue;
            // The arrival is due: looking at the device makes it arrive (the listener
            // above then raises the notification).
            s.arrivalAt = platform::IClock::Forever;
            lk.unlock();
            m_device->Scanner().GetPresence();
            lk.lock();
        }
    }

    std::unique_ptr<vscanner::CVirtualStiDevice> m_device;
    std::string m_model;
    std::string m_path;
    std::shared_ptr<WatchState> m_state = std::make_shared<WatchState>();
    std::thread m_thread;
    int m_listenerId = 0;
};

} // namespace

std::unique_ptr<CVirtualScannerAttachment> CVirtualScannerAttachment::Attach(const std::string& model)
{
    auto device = vscanner::CVirtualStiDevice::ForModel(model);
    if (!device)
        return nullptr;
    return std::make_unique<CAttachment>(std::move(device), model);
}
