/*
 * Keeps one reference-counted still-image context for the process, built by the first Acquire and
 * torn down by the last Release. g_contextMutex guards pointer and count and stays held throughout
 * both.
 */
#include "link/StiContext.h"

#include "app/base/Log.h"

namespace {
std::mutex g_contextMutex;
StiContext* g_context = nullptr;
} // namespace

StiContext* StiContext::Acquire()
{
    std::lock_guard lk(g_contextMutex);
    if (!g_context) {
        auto worker = std::make_shared<StiWorker>();
        if (!worker->Start()) {
            LogPrintf("still-image worker did not start");
            return nullptr;
        }
        if (worker->CreateInstance() != platform::sti::StiResult::Ok) {
            LogPrintf("still-image object could not be created");
            return nullptr;
        }
        // Published only after both steps succeed, so a failure leaves g_context null and the next
        // Acquire tries again.
        g_context = new StiContext;
        g_context->m_worker = std::move(worker);
    }
    ++g_context->m_refs;
    return g_context;
}

void StiContext::Release()
{
    std::lock_guard lk(g_contextMutex);
    if (--m_refs > 0)
        return;
    // Must precede Stop, because the worker refuses new tasks once stopping.
    m_worker->ReleaseInstance();
    m_worker->Stop();
    if (g_context == this)
        g_context = nullptr;
    delete this;
}

StiContext* StiContext::Current()
{
    std::lock_guard lk(g_contextMutex);
    return g_context;
}

int StiContext::RefCount() const
{
    std::lock_guard lk(g_contextMutex);
    return m_refs;
}
