#pragma once

#include "platform/sti/StillImage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

// The one thread that makes every still-image call of the process. Callers post a request
// (operation code and up to seven arguments) and block until the thread has carried it
// out; requests run one after the other in posting order.
//
// A command costs little next to waking a sleeping thread, so both sides of the hand-off
// first poll briefly (the worker for the next request after finishing one, the caller for
// its result) and only then block on a condition variable. Posting allocates nothing: the
// request lives on the caller's stack and is linked into the queue.
class StiWorker {
public:
    enum Op : int {
        CreateInstance = 0,   // ()
        ReleaseInstance = 1,  // ()
        GetDeviceList = 2,    // (std::vector<StiDeviceInfo>*)
        GetDeviceInfo = 3,    // (const std::string* internal name, StiDeviceInfo*)
        CreateDevice = 4,     // (const std::string* internal name, mode, std::unique_ptr<CStiDevice>*)
        GetDeviceValue = 5,
        SetDeviceValue = 6,
        GetLaunchInformation = 7,
        RegisterLaunchApplication = 8,
        UnregisterLaunchApplication = 9,
        RefreshDeviceBus = 10,
        ReleaseDevice = 11,   // (CStiDevice*), deleted
        LockDevice = 12,      // (CStiDevice*, timeout ms)
        UnlockDevice = 13,    // (CStiDevice*)
        Escape = 14,          // (CStiDevice*, code, in, in length, out, out length, std::uint32_t* returned)
    };

    StiWorker() = default;
    ~StiWorker();
    StiWorker(const StiWorker&) = delete;
    StiWorker& operator=(const StiWorker&) = delete;

    // Starts the thread and waits until it serves requests.
    bool Start();
    // Ends the loop after the requests already posted and waits for the thread.
    void Stop();
    bool IsRunning() const;

    // Posts one request and waits for its result; the generic failure when the thread is
    // not running. Operations the still-image layer does not offer also fail.
    platform::sti::StiResult Call(Op op, std::initializer_list<std::uintptr_t> args = {});

    std::thread::id ThreadId() const { return m_threadId; }
    // Requests posted and not yet taken by the thread (diagnostics and tests).
    std::size_t Queued() const;

private:
    // Request::state: posted, then possibly a caller asleep on m_finished, then done. Once
    // the worker has set Done it never touches the request again (the caller may be gone).
    enum State : int { Pending, CallerAsleep, Done };
    struct Request {
        Op op;
        std::uintptr_t args[7] = {};
        platform::sti::StiResult result = platform::sti::StiResult::Failed;
        std::atomic<int> state{Pending};
        Request* next = nullptr;
    };
    bool HasIncoming() const { return m_incoming.load(std::memory_order_acquire) != nullptr; }
    void Run();
    Request* TakeNext();
    platform::sti::StiResult Perform(const Request& r);

    // How long each side polls before it blocks. The caller polls only for the time a
    // command without a device round trip takes, then sleeps and leaves the core to the
    // thread and the driver; the thread polls longer for the next request.
    static constexpr int kCallerSpinRounds = 256;
    static constexpr int kWorkerSpinRounds = 2000;
    static constexpr int kYieldEvery = 256;

    mutable std::mutex m_mutex;         // posting, and the sleep of either side
    std::condition_variable m_wake;     // the thread waits for requests
    std::condition_variable m_finished; // callers wait for their request
    bool m_running = false;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_workerAsleep{false};
    // Posted requests, newest first: callers push under m_mutex, the thread takes them all
    // at once without it. Apart from the rest, so the thread's polling does not disturb it.
    alignas(64) std::atomic<Request*> m_incoming{nullptr};
    std::atomic<std::uint64_t> m_posted{0};
    alignas(64) std::atomic<std::uint64_t> m_taken{0};
    Request* m_next = nullptr; // taken from m_incoming, oldest first (thread only)
    std::thread m_thread;
    std::thread::id m_threadId;
    std::unique_ptr<platform::sti::CStillImage> m_stillImage; // only touched on the thread
};
