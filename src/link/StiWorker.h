#pragma once

#include "platform/sti/StillImage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

// The one thread that makes every still-image call of the process. Callers post a request
// (operation code and up to seven arguments) and block until the thread has carried it
// out; requests run one after the other in posting order.
//
// A command costs little next to handing it to another core, so the hand-off is built to
// move as few cache lines as it can: a request is posted into one line of a ring (its
// arguments and the word that says it is there), the thread answers in that same line,
// and both sides first poll briefly (the thread for the next request, the caller for its
// result) before they block on a condition variable. Posting allocates nothing. Short
// escape records travel inside that line too (CallCarriedEscape).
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

    // The escape call (Escape) for short records, which travel inside the request itself so
    // that the caller's buffers need not cross to the thread's core: `in` (at most
    // kCarriedInput bytes) is copied into the request; the driver writes into a zero-filled
    // buffer of the thread of out.size() bytes (at most kCarriedOutput); its first `wanted`
    // bytes come back into `out`, the rest of `out` is left as it was (zeros in place of an
    // answer when the request was not carried out). BadRecord when a record is too long for
    // this road.
    static constexpr std::size_t kCarriedInput = 31;
    static constexpr std::size_t kCarriedOutput = 256;
    platform::sti::StiResult CallCarriedEscape(platform::sti::CStiDevice* device, std::uint32_t code,
                                               std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                               std::size_t wanted, std::uint32_t* returned = nullptr);

    std::thread::id ThreadId() const { return m_threadId; }
    // Requests posted and not yet taken by the thread (diagnostics and tests).
    std::size_t Queued() const;
    // Requests that can be posted at once; each caller has at most one. Callers beyond wait
    // for room, and WaitingForRoom counts them (diagnostics and tests).
    static constexpr std::size_t kSlots = 64;
    std::size_t WaitingForRoom() const { return std::size_t(m_waitingForRoom.load()); }

private:
    // A slot's word: its state in the low byte, the operation in the next, and once the
    // request is done the result in the upper half. A posted slot passes from Posted (the
    // caller possibly CallerAsleep) to Done; only its caller frees it again. Once the thread
    // has set Done it never touches the slot until it is posted anew.
    enum State : std::uint64_t { Free = 0, Posted = 1, CallerAsleep = 2, Done = 3 };
    static constexpr std::uint64_t kStateMask = 0xFF;
    // Bit of the word's third byte: the slot holds a CarriedEscape rather than arguments.
    static constexpr std::uint64_t kCarried = 1u << 16;
    struct CarriedEscape {
        platform::sti::CStiDevice* device;
        std::uint8_t* out;       // the caller's buffer: written past the head only
        std::uint32_t code;      // on the way back: the returned length
        std::uint16_t outLength; // the thread's buffer given to the driver
        std::uint16_t wanted;    // bytes of it the caller takes
        std::uint8_t inLength;
        std::uint8_t bytes[kCarriedInput]; // the input record; on the way back the output's head
    };
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> word{Free};
        union {
            std::uintptr_t args[7] = {};
            CarriedEscape carried;
        };
    };
    static_assert(sizeof(Slot) == 64, "a request fits one cache line");

    static std::uint64_t StateOf(std::uint64_t word) { return word & kStateMask; }
    static bool IsPosted(std::uint64_t word) { return StateOf(word) == Posted || StateOf(word) == CallerAsleep; }
    // Takes a free slot and fills it (fill(slot), under the mutex), marks it posted and
    // wakes the thread; null when the thread is not running.
    template <class Fill>
    Slot* Post(Op op, std::uint64_t flags, Fill&& fill);
    // Waits until the thread has answered the slot; returns its word. The caller then reads
    // what it needs from the slot and frees it.
    std::uint64_t Await(Slot& slot);
    void FreeSlot(Slot& slot);
    static platform::sti::StiResult ResultOf(std::uint64_t word)
    {
        return static_cast<platform::sti::StiResult>(static_cast<std::int32_t>(word >> 32));
    }
    void Run();
    // The slot of the next request, or null when the loop is to end.
    Slot* TakeNext();
    platform::sti::StiResult Perform(Op op, const std::uintptr_t (&args)[7]);
    platform::sti::StiResult PerformCarried(CarriedEscape& e);

    // How long each side polls before it blocks. The caller polls only for the time a
    // command without a device round trip takes, then sleeps and leaves the core to the
    // thread and the driver; the thread polls longer for the next request.
    static constexpr int kCallerSpinRounds = 256;
    static constexpr int kWorkerSpinRounds = 2000;
    static constexpr int kYieldEvery = 64;

    Slot m_slots[kSlots];
    // Posting side: taken under m_mutex.
    alignas(64) mutable std::mutex m_mutex; // posting, and the sleep of either side
    // Requests posted so far, and so the next slot to post into. One writer at a time
    // (under m_mutex); atomic only for Queued.
    std::atomic<std::uint64_t> m_tail{0};
    bool m_running = false;
    bool m_workerAsleep = false;
    std::condition_variable m_wake;     // the thread waits for requests
    std::condition_variable m_finished; // callers wait for their request
    std::condition_variable m_room;     // posters wait for a free slot
    // Read on every request and seldom written: a line of their own, so the thread's polling
    // does not pull the mutex away from a caller that is posting.
    alignas(64) std::atomic<bool> m_quit{false};
    std::atomic<int> m_waitingForRoom{0};
    // The thread's side.
    // Requests taken so far, and so the next slot the thread serves. Written by the thread
    // only; atomic only for Queued.
    alignas(64) std::atomic<std::uint64_t> m_head{0};
    std::thread m_thread;
    std::thread::id m_threadId;
    std::unique_ptr<platform::sti::CStillImage> m_stillImage; // only touched on the thread
    alignas(64) std::uint8_t m_carriedOutput[kCarriedOutput]; // the driver's output of carried escapes
};
