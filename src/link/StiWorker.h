#pragma once

#include "platform/sti/StillImage.h"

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
// Every operation may be called from any thread except the still-image thread itself (a
// task that posted another would wait for itself). None throws. When the thread is not
// running (never started, or stopped), an operation does nothing and returns Failed.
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
    // output bytes the driver wrote.
    platform::sti::StiResult Escape(platform::sti::CStiDevice& device, std::uint32_t code,
                                    std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                    std::uint32_t& returned);

    std::thread::id ThreadId() const { return m_threadId; }
    // Tasks posted and not yet taken by the thread (diagnostics and tests).
    std::size_t Queued() const;

private:
    // One operation handed to the thread. The posting caller owns it (on its stack) and
    // waits until `done`; the thread only runs `work` and sets the result.
    struct Task {
        std::function<platform::sti::StiResult()> work;
        platform::sti::StiResult result = platform::sti::StiResult::Failed;
        bool done = false;
    };
    // Posts the task and waits for it; Failed when the thread is not running.
    platform::sti::StiResult Run(std::function<platform::sti::StiResult()> work);
    void Loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_posted;   // the thread waits for tasks
    std::condition_variable m_finished; // callers wait for their task
    std::deque<Task*> m_queue;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::unique_ptr<platform::sti::CStillImage> m_stillImage; // only touched on the thread
};
