#include "link/StiWorker.h"

#include "platform/Clock.h"
#include "platform/SpinWait.h"

using platform::sti::CStiDevice;
using platform::sti::CStillImage;
using platform::sti::StiDeviceInfo;
using platform::sti::StiResult;

StiWorker::~StiWorker() { Stop(); }

bool StiWorker::Start()
{
    std::unique_lock lk(m_mutex);
    if (m_running)
        return true;
    if (m_thread.joinable())
        return false; // stopped for good
    m_quit = false;
    m_thread = std::thread([this] { Loop(); });
    m_started.wait(lk, [this] { return m_running; });
    m_threadId = m_thread.get_id();
    return true;
}

bool StiWorker::IsRunning() const
{
    std::lock_guard lk(m_mutex);
    return m_running;
}

void StiWorker::Stop()
{
    {
        std::lock_guard lk(m_mutex);
        if (!m_thread.joinable() || m_quit)
            return;
        m_quit = true;
    }
    m_posted.notify_all();
    if (m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

std::size_t StiWorker::Queued() const
{
    std::lock_guard lk(m_mutex);
    return m_queue.size();
}

void StiWorker::Finish(Task& task, StiResult result)
{
    task.result = result;
    const bool sleeping = task.sleeping; // read before `done`: afterwards the task may be gone
    task.done.store(true, std::memory_order_release);
    if (sleeping)
        task.wake.notify_one(); // the caller cannot leave before the mutex is free
}

bool StiWorker::IsIdle() const
{
    std::lock_guard lk(m_mutex);
    return m_threadSleeping;
}

StiResult StiWorker::Run(std::function<StiResult()> work, bool mayRunHere)
{
    Task task;
    task.work = std::move(work);
    bool wakeThread = false;
    bool runHere = false;
    {
        std::lock_guard lk(m_mutex);
        if (!m_running || m_quit)
            return StiResult::Failed;
        if (mayRunHere && !m_busy && m_queue.empty()) {
            m_busy = true;
            runHere = true;
        } else {
            m_queue.push_back(&task);
            m_queued.store(m_queue.size(), std::memory_order_release);
            wakeThread = m_threadSleeping && !m_busy;
        }
    }
    if (runHere) {
        const StiResult result = task.work();
        {
            std::lock_guard lk(m_mutex);
            m_busy = false;
            wakeThread = !m_queue.empty();
        }
        // Tasks posted meanwhile waited for this one: the thread takes them on.
        if (wakeThread)
            m_posted.notify_one();
        return result;
    }
    // Woken without the mutex held, so the thread does not wake only to wait for it.
    if (wakeThread)
        m_posted.notify_one();
    const auto isDone = [&] { return task.done.load(std::memory_order_acquire); };
    if (platform::SpinUntil(isDone, kSpinRounds, kSpinYieldEvery))
        return task.result;
    std::unique_lock lk(m_mutex);
    while (!isDone()) {
        task.sleeping = true;
        task.wake.wait(lk);
    }
    return task.result;
}

void StiWorker::Loop()
{
    std::unique_lock lk(m_mutex);
    m_running = true;
    m_started.notify_all();
    // A task may be taken when one is waiting and no caller is running an escape itself.
    const auto ready = [this] { return m_quit || (!m_queue.empty() && !m_busy); };
    for (;;) {
        if (!ready()) {
            // Right after a task the next one often follows at once: poll briefly first.
            lk.unlock();
            platform::SpinUntil([this] { return m_queued.load(std::memory_order_acquire) != 0; }, kSpinRounds,
                                kSpinYieldEvery);
            lk.lock();
            // Idle on the project clock, so a virtual clock knows this thread has settled.
            m_threadSleeping = true;
            platform::GetClock().WaitUntil(lk, m_posted, platform::IClock::Forever, ready);
            m_threadSleeping = false;
        }
        if (m_quit)
            break;
        Task* task = m_queue.front();
        m_queue.pop_front();
        m_queued.store(m_queue.size(), std::memory_order_release);
        m_busy = true;
        lk.unlock();
        const StiResult result = task->work();
        lk.lock();
        m_busy = false;
        Finish(*task, result);
    }
    // Tasks still queued fail; their callers are waiting.
    for (Task* task : m_queue)
        Finish(*task, StiResult::Failed);
    m_queue.clear();
    m_queued.store(0, std::memory_order_release);
    m_running = false;
    lk.unlock();
    m_stillImage.reset();
}

StiResult StiWorker::CreateInstance()
{
    return Run([this] { return CStillImage::Create(m_stillImage); });
}

StiResult StiWorker::ReleaseInstance()
{
    return Run([this] {
        m_stillImage.reset();
        return StiResult::Ok;
    });
}

StiResult StiWorker::GetDeviceList(std::vector<StiDeviceInfo>& out)
{
    return Run([&] { return m_stillImage ? m_stillImage->GetDeviceList(out) : StiResult::Failed; });
}

StiResult StiWorker::CreateDevice(const std::string& internalName, std::uint32_t mode,
                                  std::unique_ptr<CStiDevice>& out)
{
    return Run([&] { return m_stillImage ? m_stillImage->CreateDevice(internalName, mode, out) : StiResult::Failed; });
}

void StiWorker::ReleaseDevice(std::unique_ptr<CStiDevice> device)
{
    Run([&] {
        device.reset();
        return StiResult::Ok;
    });
    device.reset(); // still here when the thread did not run the task
}

StiResult StiWorker::LockDevice(CStiDevice& device, std::optional<platform::LockHolder>* holder)
{
    return Run([&] { return device.LockDevice(holder); });
}

StiResult StiWorker::UnlockDevice(CStiDevice& device)
{
    return Run([&] { return device.UnLockDevice(); });
}

StiResult StiWorker::Escape(CStiDevice& device, std::uint32_t code, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out, std::uint32_t& returned)
{
    return Run(
        [&] {
            return device.Escape(code, in.data(), static_cast<std::uint32_t>(in.size()), out.data(),
                                 static_cast<std::uint32_t>(out.size()), &returned);
        },
        true);
}
