#pragma once

#include "platform/sti/StillImage.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

// The one thread that makes every still-image call of the process. Callers post a request
// (operation code and up to seven arguments) and block until the thread has carried it
// out; requests run one after the other in posting order.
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
    struct Request {
        Op op;
        std::uintptr_t args[7] = {};
        platform::sti::StiResult result = platform::sti::StiResult::Failed;
        bool done = false;
    };
    void Run();
    platform::sti::StiResult Perform(const Request& r);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;     // the thread waits for requests
    std::condition_variable m_finished; // callers wait for their request
    std::deque<Request*> m_queue;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::unique_ptr<platform::sti::CStillImage> m_stillImage; // only touched on the thread
};
