#include "link/StiWorker.h"

#include "platform/Clock.h"
#include "platform/SpinWait.h"

#include <algorithm>
#include <cstring>

using platform::sti::CStiDevice;
using platform::sti::CStillImage;
using platform::sti::StiDeviceInfo;
using platform::sti::StiResult;

namespace {
// Asks for the lines of a caller's buffer all at once, so the thread waits for one
// transfer between cores instead of one per line as the driver reaches them.
void Prefetch(std::uintptr_t address, std::uintptr_t length, bool forWrite)
{
    constexpr std::uintptr_t kLine = 64, kAtMost = 4 * kLine;
    if (address == 0)
        return;
    const auto* p = reinterpret_cast<const char*>(address);
    for (std::uintptr_t offset = 0; offset < std::min(length, kAtMost); offset += kLine) {
        if (forWrite)
            __builtin_prefetch(p + offset, 1);
        else
            __builtin_prefetch(p + offset, 0);
    }
}
} // namespace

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
    m_room.notify_all();
    m_thread.join();
    std::lock_guard lk(m_mutex);
    m_running = false;
}

std::size_t StiWorker::Queued() const
{
    // Taken first: a request is counted as posted before it can be taken, so the
    // difference never goes below zero.
    const std::uint64_t taken = m_head.load();
    return std::size_t(m_tail.load() - taken);
}

template <class Fill>
StiWorker::Slot* StiWorker::Post(Op op, std::uint64_t flags, Fill&& fill)
{
    Slot* slot = nullptr;
    bool wake = false;
    {
        // Under the mutex, so no request slips in after Stop has told the thread to end.
        std::unique_lock lk(m_mutex);
        for (;;) {
            if (!m_running || m_quit.load())
                return nullptr;
            slot = &m_slots[m_tail.load(std::memory_order_relaxed) % kSlots];
            if (slot->word.load(std::memory_order_acquire) == Free)
                break;
            // Every slot is posted or not yet freed by its caller. The count is raised before
            // the slot is looked at again, so a caller freeing it either sees the count or
            // leaves a free slot to be seen.
            m_waitingForRoom.fetch_add(1);
            m_room.wait(lk, [&] {
                return m_quit.load() || m_slots[m_tail.load(std::memory_order_relaxed) % kSlots].word.load() == Free;
            });
            m_waitingForRoom.fetch_sub(1);
        }
        fill(*slot);
        // Counted before the thread can see the request.
        m_tail.store(m_tail.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        slot->word.store(Posted | (std::uint64_t(op) & 0xFF) << 8 | flags, std::memory_order_release);
        // The thread sets the flag and looks at this slot under this mutex: either it sees
        // this request or this caller sees that it sleeps.
        wake = m_workerAsleep;
    }
    if (wake)
        m_wake.notify_one();
    return slot;
}

std::uint64_t StiWorker::Await(Slot& slot)
{
    std::uint64_t word = 0;
    auto done = [&] {
        word = slot.word.load(std::memory_order_acquire);
        return StateOf(word) == Done;
    };
    if (platform::SpinUntil(done, kCallerSpinRounds, kYieldEvery))
        return word;
    std::unique_lock lk(m_mutex);
    std::uint64_t expected = word;
    if (StateOf(expected) == Posted &&
        slot.word.compare_exchange_strong(expected, (expected & ~kStateMask) | CallerAsleep, std::memory_order_acq_rel))
        m_finished.wait(lk, done);
    else
        done();
    return word;
}

StiResult StiWorker::Call(Op op, std::initializer_list<std::uintptr_t> args)
{
    std::uintptr_t values[7] = {};
    std::copy_n(args.begin(), std::min<std::size_t>(args.size(), 7), values);
    Slot* slot = Post(op, 0, [&](Slot& s) {
        // Each element assigned through the member, which makes it the slot's member in use.
        for (std::size_t i = 0; i < 7; ++i)
            s.args[i] = values[i];
    });
    if (!slot)
        return StiResult::Failed;
    const StiResult result = ResultOf(Await(*slot));
    FreeSlot(*slot);
    return result;
}

StiResult StiWorker::CallCarriedEscape(CStiDevice* device, std::uint32_t code, std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out, std::size_t wanted, std::uint32_t* returned)
{
    if (in.size() > kCarriedInput || out.size() > kCarriedOutput || wanted > out.size()) {
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        return StiResult::BadRecord;
    }
    CarriedEscape request{};
    request.device = device;
    request.out = out.data();
    request.code = code;
    request.outLength = static_cast<std::uint16_t>(out.size());
    request.wanted = static_cast<std::uint16_t>(wanted);
    request.inLength = static_cast<std::uint8_t>(in.size());
    if (!in.empty())
        std::memcpy(request.bytes, in.data(), in.size());
    // Assigned whole, which makes it the slot's member in use.
    Slot* slot = Post(Escape, kCarried, [&](Slot& s) { s.carried = request; });
    if (!slot) {
        std::fill(out.begin(), out.begin() + std::ptrdiff_t(wanted), std::uint8_t(0));
        return StiResult::Failed;
    }
    const StiResult result = ResultOf(Await(*slot));
    const CarriedEscape& e = slot->carried;
    const std::size_t head = std::min(wanted, sizeof e.bytes);
    if (head > 0)
        std::memcpy(out.data(), e.bytes, head);
    if (returned)
        *returned = e.code;
    FreeSlot(*slot);
    return result;
}

void StiWorker::FreeSlot(Slot& slot)
{
    slot.word.store(Free, std::memory_order_seq_cst);
    if (m_waitingForRoom.load() > 0) {
        { std::lock_guard lk(m_mutex); }
        m_room.notify_all();
    }
}

StiWorker::Slot* StiWorker::TakeNext()
{
    Slot& slot = m_slots[m_head.load(std::memory_order_relaxed) % kSlots];
    auto posted = [&] { return IsPosted(slot.word.load(std::memory_order_acquire)); };
    if (!posted() && !platform::SpinUntil([&] { return posted() || m_quit.load(); }, kWorkerSpinRounds, kYieldEvery)) {
        std::unique_lock lk(m_mutex);
        m_workerAsleep = true;
        // Idle on the project clock, so a virtual clock knows this thread has settled.
        platform::GetClock().WaitUntil(lk, m_wake, platform::IClock::Forever,
                                       [&] { return m_quit.load() || posted(); });
        m_workerAsleep = false;
    }
    if (!posted()) {
        // Stop sets the flag under the mutex that posting holds, so nothing can follow.
        std::unique_lock lk(m_mutex);
        if (!posted())
            return nullptr;
    }
    m_head.store(m_head.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return &slot;
}

void StiWorker::Run()
{
    {
        std::lock_guard lk(m_mutex);
        m_running = true;
    }
    m_finished.notify_all();
    while (Slot* slot = TakeNext()) {
        const std::uint64_t word = slot->word.load(std::memory_order_acquire);
        const StiResult result = (word & kCarried) ? PerformCarried(slot->carried)
                                                   : Perform(static_cast<Op>((word >> 8) & 0xFF), slot->args);
        const std::uint64_t doneWord = std::uint64_t(std::uint32_t(result)) << 32 | (word & 0xFFFF00) | Done;
        if (StateOf(slot->word.exchange(doneWord, std::memory_order_acq_rel)) == CallerAsleep) {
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

StiResult StiWorker::Perform(Op op, const std::uintptr_t (&args)[7])
{
    auto* device = reinterpret_cast<CStiDevice*>(args[0]);
    switch (op) {
    case CreateInstance:
        return CStillImage::Create(m_stillImage);
    case ReleaseInstance:
        m_stillImage.reset();
        return StiResult::Ok;
    case GetDeviceList:
        if (!m_stillImage)
            return StiResult::Failed;
        return m_stillImage->GetDeviceList(*reinterpret_cast<std::vector<StiDeviceInfo>*>(args[0]));
    case GetDeviceInfo:
        if (!m_stillImage)
            return StiResult::Failed;
        return m_stillImage->GetDeviceInfo(*reinterpret_cast<const std::string*>(args[0]),
                                           *reinterpret_cast<StiDeviceInfo*>(args[1]));
    case CreateDevice:
        if (!m_stillImage)
            return StiResult::Failed;
        return m_stillImage->CreateDevice(*reinterpret_cast<const std::string*>(args[0]),
                                          static_cast<std::uint32_t>(args[1]),
                                          *reinterpret_cast<std::unique_ptr<CStiDevice>*>(args[2]));
    case ReleaseDevice:
        delete device;
        return StiResult::Ok;
    case LockDevice:
        return device ? device->LockDevice(static_cast<std::uint32_t>(args[1])) : StiResult::Failed;
    case UnlockDevice:
        return device ? device->UnLockDevice() : StiResult::Failed;
    case Escape:
        if (!device)
            return StiResult::Failed;
        Prefetch(args[2], args[3], false);
        Prefetch(args[4], args[5], true);
        Prefetch(args[6], sizeof(std::uint32_t), true);
        return device->Escape(static_cast<std::uint32_t>(args[1]), reinterpret_cast<const void*>(args[2]),
                              static_cast<std::uint32_t>(args[3]), reinterpret_cast<void*>(args[4]),
                              static_cast<std::uint32_t>(args[5]), reinterpret_cast<std::uint32_t*>(args[6]));
    default:
        return StiResult::Failed;
    }
}

StiResult StiWorker::PerformCarried(CarriedEscape& e)
{
    const std::size_t head = std::min<std::size_t>(e.wanted, sizeof e.bytes);
    if (e.wanted > head)
        Prefetch(reinterpret_cast<std::uintptr_t>(e.out + head), e.wanted - head, true);
    std::uint8_t* output = m_carriedOutput;
    std::memset(output, 0, e.outLength);
    std::uint32_t returned = 0;
    const StiResult r = e.device ? e.device->Escape(e.code, e.bytes, e.inLength, output, e.outLength, &returned)
                                 : StiResult::Failed;
    // The answer: the output's head and the returned length ride back in the slot.
    std::memcpy(e.bytes, output, head);
    e.code = returned;
    if (e.wanted > head)
        std::memcpy(e.out + head, output + head, e.wanted - head);
    return r;
}
