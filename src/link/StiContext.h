#pragma once

#include "link/StiWorker.h"

#include <memory>
#include <mutex>

// The process's still-image context: its worker thread and the still-image object created
// on it. At most one exists; every CSTIIF shares it through a reference count. Devices
// opened through it share its worker, so the worker object outlives every command that
// may still be using it even after the last reference is gone (its thread has then ended
// and such a command fails).
class StiContext {
public:
    // Takes a reference to the context, creating it (worker thread, then the still-image
    // object on it) when absent. Null when that fails.
    static StiContext* Acquire();
    // Drops a reference; the last one releases the object on the worker and stops it.
    void Release();
    // The context while one exists (diagnostics and tests).
    static StiContext* Current();

    StiWorker& Worker() { return *m_worker; }
    const std::shared_ptr<StiWorker>& SharedWorker() const { return m_worker; }
    int RefCount() const;

private:
    StiContext() = default;
    ~StiContext() = default;

    int m_refs = 0;
    std::shared_ptr<StiWorker> m_worker;
};
