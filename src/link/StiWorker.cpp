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
    m_next = nullptr;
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
    // Taken first: a request is counted as posted before it can be taken, so the
    // difference never goes below zero.
    const std::uint64_t taken = m_taken.load();
    return std::size_t(m_posted.load() - taken);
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
        // Under the mutex, so no request slips in after Stop has told the thread to end.
        std::lock_guard lk(m_mutex);
        if (!m_running || m_quit.load())
            return StiResult::Failed;
        m_posted.fetch_add(1);
        r.next = m_incoming.load(std::memory_order_relaxed);
        while (!m_incoming.compare_exchange_weak(r.next, &r, std::memory_order_seq_cst))
            ;
        // The thread sets the flag and looks for requests under this mutex: either it sees
        // this request or this caller sees that it sleeps.
        wake = m_workerAsleep.load();
    }
    if (wake)
        m_wake.notify_one();
    if (platform::SpinUntil([&r] { return r.state.load(std::memory_order_acquire) == Done; }, kCallerSpinRounds,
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
    while (!m_next) {
        if (!HasIncoming() && !platform::SpinUntil([this] { return HasIncoming() || m_quit.load(); }, kWorkerSpinRounds,
                                                   kYieldEvery)) {
            std::unique_lock lk(m_mutex);
            m_workerAsleep.store(true);
            // Idle on the project clock, so a virtual clock knows this thread has settled.
            platform::GetClock().WaitUntil(lk, m_wake, platform::IClock::Forever,
                                           [this] { return m_quit.load() || HasIncoming(); });
            m_workerAsleep.store(false, std::memory_order_relaxed);
        }
        // Newest first as posted: reversed into posting order.
        Request* r = m_incoming.exchange(nullptr, std::memory_order_acquire);
        while (r) {
            Request* older = r->next;
            r->next = m_next;
            m_next = r;
            r = older;
        }
        if (!m_next) {
            // Stop sets the flag under the mutex that posting holds, so nothing can follow.
            std::lock_guard lk(m_mutex);
            if (m_quit.load() && !HasIncoming())
                return nullptr;
        }
    }
    Request* r = m_next;
    m_next = r->next;
    m_taken.fetch_add(1);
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
