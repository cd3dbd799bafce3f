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
    m_quit = false;
    m_thread = std::thread([this] { Run(); });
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
        if (!m_thread.joinable())
            return;
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
    std::lock_guard lk(m_mutex);
    m_running = false;
}

std::size_t StiWorker::Queued() const
{
    std::lock_guard lk(m_mutex);
    return m_queue.size();
}

StiResult StiWorker::Call(Op op, std::initializer_list<std::uintptr_t> args)
{
    Request r {op};
    std::size_t i = 0;
    for (auto a : args)
        if (i < 7)
            r.args[i++] = a;
    std::unique_lock lk(m_mutex);
    if (!m_running || m_quit)
        return StiResult::Failed;
    m_queue.push_back(&r);
    m_wake.notify_one();
    m_finished.wait(lk, [&r] { return r.done; });
    return r.result;
}

void StiWorker::Run()
{
    std::unique_lock lk(m_mutex);
    m_running = true;
    m_finished.notify_all();
    for (;;) {
        // Idle on the project clock, so a virtual clock knows this thread has settled.
        platform::GetClock().WaitUntil(lk, m_wake, platform::IClock::Forever,
                                       [this] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty())
            break; // quit once everything posted before it is done
        Request* r = m_queue.front();
        m_queue.pop_front();
        lk.unlock();
        const StiResult result = Perform(*r);
        lk.lock();
        r->result = result;
        r->done = true;
        m_finished.notify_all();
    }
    m_stillImage.reset();
    m_running = false;
}

StiResult StiWorker::Perform(const Request& r)
{
    auto* device = reinterpret_cast<CStiDevice*>(r.args[0]);
    switch (r.op) {
    case CreateInstance:
        return CStillImage::Create(m_stillImage);
    case ReleaseInstance:
        m_stillImage.reset();
        return StiResult::Ok;
    case GetDeviceList:
        if (!m_stillImage)
            return StiResult::Failed;
        return m_stillImage->GetDeviceList(*reinterpret_cast<std::vector<StiDeviceInfo>*>(r.args[0]));
    case GetDeviceInfo:
        if (!m_stillImage)
            return StiResult::Failed;
        return m_stillImage->GetDeviceInfo(*reinterpret_cast<const std::string*>(r.args[0]),
                                           *reinterpret_cast<StiDeviceInfo*>(r.args[1]));
    case CreateDevice:
        if (!m_stillImage)
            return StiResult::Failed;
        return m_stillImage->CreateDevice(*reinterpret_cast<const std::string*>(r.args[0]),
                                          static_cast<std::uint32_t>(r.args[1]),
                                          *reinterpret_cast<std::unique_ptr<CStiDevice>*>(r.args[2]));
    case ReleaseDevice:
        delete device;
        return StiResult::Ok;
    case LockDevice:
        return device ? device->LockDevice(static_cast<std::uint32_t>(r.args[1])) : StiResult::Failed;
    case UnlockDevice:
        return device ? device->UnLockDevice() : StiResult::Failed;
    case Escape:
        if (!device)
            return StiResult::Failed;
        return device->Escape(static_cast<std::uint32_t>(r.args[1]), reinterpret_cast<const void*>(r.args[2]),
                              static_cast<std::uint32_t>(r.args[3]), reinterpret_cast<void*>(r.args[4]),
                              static_cast<std::uint32_t>(r.args[5]), reinterpret_cast<std::uint32_t*>(r.args[6]));
    default:
        return StiResult::Failed;
    }
}
