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
    return m_queued;
}

StiResult StiWorker::Call(Op op, std::initializer_list<std::uintptr_t> args)
{
    Request r {op};
    std::size_t i = 0;
    for (auto a : args)
        if (i < 7)
            r.args[i++] = a;
    bool wake = false;
    {
        std::lock_guard lk(m_mutex);
        if (!m_running || m_quit)
            return StiResult::Failed;
        if (m_tail)
            m_tail->next = &r;
        else
            m_head = &r;
        m_tail = &r;
        ++m_queued;
        m_posted.fetch_add(1, std::memory_order_release);
        wake = m_workerAsleep;
    }
    if (wake)
        m_wake.notify_one();
    if (platform::SpinUntil([&r] { return r.state.load(std::memory_order_acquire) == Done; }, kSpinRounds,
                            kYieldEvery))
        return r.result;
    std::unique_lock lk(m_mutex);
    int expected = Pending;
    if (r.state.compare_exchange_strong(expected, CallerAsleep, std::memory_order_acq_rel))
        m_finished.wait(lk, [&r] { return r.state.load(std::memory_order_acquire) == Done; });
    return r.result;
}

StiWorker::Request* StiWorker::TakeNext()
{
    platform::SpinUntil([this] { return m_posted.load(std::memory_order_acquire) != m_taken; }, kSpinRounds,
                        kYieldEvery);
    std::unique_lock lk(m_mutex);
    if (!m_head && !m_quit) {
        m_workerAsleep = true;
        // Idle on the project clock, so a virtual clock knows this thread has settled.
        platform::GetClock().WaitUntil(lk, m_wake, platform::IClock::Forever,
                                       [this] { return m_quit || m_head != nullptr; });
        m_workerAsleep = false;
    }
    Request* r = m_head;
    if (!r)
        return nullptr; // quit once everything posted before it is done
    m_head = r->next;
    if (!m_head)
        m_tail = nullptr;
    --m_queued;
    ++m_taken;
    return r;
}

void StiWorker::Run()
{
    {
        std::lock_guard lk(m_mutex);
        m_running = true;
    }
    m_finished.notify_all();
    while (Request* r = TakeNext()) {
        r->result = Perform(*r);
        if (r->state.exchange(Done, std::memory_order_acq_rel) == CallerAsleep) {
            // The caller is blocked on m_finished (it holds the mutex until it waits); taking
            // the mutex once makes sure the notification cannot slip in before its wait.
            { std::lock_guard lk(m_mutex); }
            m_finished.notify_all();
        }
    }
    m_stillImage.reset();
    std::lock_guard lk(m_mutex);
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
