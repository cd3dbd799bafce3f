#include "link/StiWorker.h"

#include "platform/Clock.h"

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
    m_finished.wait(lk, [this] { return m_running; });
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

StiResult StiWorker::Run(std::function<StiResult()> work)
{
    Task task{std::move(work)};
    std::unique_lock lk(m_mutex);
    if (!m_running || m_quit)
        return StiResult::Failed;
    m_queue.push_back(&task);
    // Woken without the mutex held, so the thread does not wake only to wait for it.
    lk.unlock();
    m_posted.notify_one();
    lk.lock();
    m_finished.wait(lk, [&] { return task.done; });
    return task.result;
}

void StiWorker::Loop()
{
    std::unique_lock lk(m_mutex);
    m_running = true;
    m_finished.notify_all();
    for (;;) {
        // Idle on the project clock, so a virtual clock knows this thread has settled.
        platform::GetClock().WaitUntil(lk, m_posted, platform::IClock::Forever,
                                       [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            break;
        Task* task = m_queue.front();
        m_queue.pop_front();
        lk.unlock();
        const StiResult result = task->work();
        lk.lock();
        task->result = result;
        task->done = true;
        // The task may be gone as soon as the mutex is free: only the condition variable
        // is touched after that.
        lk.unlock();
        m_finished.notify_all();
        lk.lock();
    }
    // Tasks still queued fail; their callers are waiting.
    for (Task* task : m_queue)
        task->done = true;
    m_queue.clear();
    m_running = false;
    m_finished.notify_all();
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
    return Run([&] {
        return device.Escape(code, in.data(), static_cast<std::uint32_t>(in.size()), out.data(),
                             static_cast<std::uint32_t>(out.size()), &returned);
    });
}
