#pragma once

#include <thread>

namespace platform {

// One round of a busy wait: tells the CPU that this thread only polls.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A bounded busy wait for a hand-off between threads that usually completes within
// microseconds, where blocking on a condition variable or in the kernel would cost more
// than the work itself. Looks at pred up to `rounds` times with a CPU pause between looks,
// giving the core to another runnable thread every `yieldEvery` rounds (on a machine with
// few cores the thread we wait for may need exactly this one). Returns pred's last answer;
// the caller then blocks the ordinary way. Counted in rounds, not time, so the bound holds
// whatever clock the process runs on.
template <class Pred>
bool SpinUntil(Pred&& pred, int rounds, int yieldEvery)
{
    for (int i = 1; i <= rounds; ++i) {
        if (pred())
            return true;
        if (yieldEvery > 0 && i % yieldEvery == 0)
            std::this_thread::yield();
        else
            CpuRelax();
    }
    return pred();
}

} // namespace platform
