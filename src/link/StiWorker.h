#pragma once

#include "platform/sti/StillImage.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

// The one thread that makes every still-image call of the process. Each operation below
// is handed to the thread as a task and the caller blocks until the thread has carried it
// out; tasks run one after the other in posting order, whichever thread posts them.
//
// The driver escape is the exception that keeps this order: when no task is running and
// none is waiting, its caller carries it out on its own thread, holding the thread's turn
// meanwhile (tasks posted then wait behind it, as behind any task). A command over the
// driver socket thus wakes the daemon and is woken by it, without two more wake-ups of a
// sleeping thread on the way, each as dear as a short command. Every other operation (the
// still-image object, creating, locking and releasing devices) runs on the thread.
//
// Every operation may be called from any thread except the still-image thread itself (a
// task that posted another would wait for itself). None throws. When the thread is not
// running (never started, or stopped), an operation does nothing and returns Failed.
//
// Hand-offs: waking a thread blocked on a condition variable costs more than a short
// command. So each side first polls for a bounded number of rounds (SpinUntil) before it
// blocks: the caller for its task's completion, the thread for the next task, but the
// thread only right after a task (an idle tool blocks and burns no core). A thread that
// has not blocked is not notified.
class StiWorker {
public:
    StiWorker() = default;
    ~StiWorker();
    StiWorker(const StiWorker&) = delete;
    StiWorker& operator=(const StiWorker&) = delete;

    // Starts the thread and waits until it takes tasks.
    bool Start();
    // Fails the tasks still queued, ends the thread and waits for it. Tasks posted later
    // fail at once.
    void Stop();
    bool IsRunning() const;

    // The still-image object of the thread: created, released.
    platform::sti::StiResult CreateInstance();
    platform::sti::StiResult ReleaseInstance();
    platform::sti::StiResult GetDeviceList(std::vector<platform::sti::StiDeviceInfo>& out);
    platform::sti::StiResult CreateDevice(const std::string& internalName, std::uint32_t mode,
                                          std::unique_ptr<platform::sti::CStiDevice>& out);
    // The device is destroyed on the thread. When the thread is not running it is
    // destroyed on the caller's thread (nothing else can be using it then).
    void ReleaseDevice(std::unique_ptr<platform::sti::CStiDevice> device);
    // Never waits for another holder (see CStiDevice::LockDevice).
    platform::sti::StiResult LockDevice(platform::sti::CStiDevice& device,
                                        std::optional<platform::LockHolder>* holder = nullptr);
    platform::sti::StiResult UnlockDevice(platform::sti::CStiDevice& device);
    // The driver escape: code, input record, output buffer; returned gets the number of
    // output bytes the driver wrote. Runs on the calling thread when nothing else is running
    // or waiting (see above).
    platform::sti::StiResult Escape(platform::sti::CStiDevice& device, std::uint32_t code,
                                    std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                    std::uint32_t& returned);

    std::thread::id ThreadId() const { return m_threadId; }
    // Tasks posted and not yet taken by the thread (diagnostics and tests).
    std::size_t Queued() const;
    // The thread is blocked waiting for a task: its poll after the last task has ended.
    bool IsIdle() const;

private:
    // One operation handed to the thread. The posting caller owns it (on its stack) and
    // waits until `done`; the thread only runs `work` and sets the result. `sleeping` and
    // `wake` are used under m_mutex: the thread looks at `sleeping` before it sets `done`
    // and notifies `wake` (only then, and with the mutex still held), so it never touches a
    // task whose caller may already have returned.
    struct Task {
        std::function<platform::sti::StiResult()> work;
        platform::sti::StiResult result = platform::sti::StiResult::Failed;
        std::atomic<bool> done{false};
        bool sleeping = false;
        std::condition_variable wake;
    };
    // Marks the task done and wakes its caller if it blocked. The caller of this holds m_mutex.
    static void Finish(Task& task, platform::sti::StiResult result);
    // Posts the task and waits for it; Failed when the thread is not running. With
    // mayRunHere the caller runs it itself when no task is running or waiting.
    platform::sti::StiResult Run(std::function<platform::sti::StiResult()> work, bool mayRunHere = false);
    void Loop();

public:
    // Polling rounds before blocking (each round a CPU pause; every kSpinYieldEvery-th
    // round gives the core away). A round is well under a microsecond: the bound is a few
    // tens of microseconds, whatever clock the process runs on.
    static constexpr int kSpinRounds = 400;
    static constexpr int kSpinYieldEvery = 50;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;  // the thread waits for tasks
    std::condition_variable m_started; // Start waits for the thread
    std::deque<Task*> m_queue;
    std::atomic<std::size_t> m_queued{0}; // m_queue.size(), for polling without the mutex
    bool m_busy = false;                  // a task is running, on the thread or on its caller's
    bool m_threadSleeping = false;        // the thread blocks on m_posted
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::unique_ptr<platform::sti::CStillImage> m_stillImage; // only touched on the thread
};
