/*
 * Runs nested modal dialogs on one GUI thread and brings them messages, timers and calls from
 * other threads. Each RunModal takes one queued item or due timer at a time through DeliverOne
 * and, when idle, asks the driver for a step or waits for the backend. Other threads get in by
 * Post and InvokeOnGuiThread, so m_mutex guards the queue, the dialog table, the failures and the
 * loop count; the modal stack, the timers and m_pending are used without it and belong to the GUI
 * thread. Fail sets the aborted state, which ends the open loops.
 */
#include "ui/WindowManager.h"

#include "app/base/UserException.h"
#include "platform/Clock.h"
#include "ui/Dialog.h"

#include <algorithm>
#include <stdexcept>

namespace ui {

CWindowManager& CWindowManager::Get()
{
    static CWindowManager instance;
    return instance;
}

void CWindowManager::SetBackend(IBackend* backend)
{
    m_backend = backend;
    // The calling thread becomes the GUI thread, so this must run on the thread that later opens
    // the dialogs.
    m_guiThread = std::this_thread::get_id();
    m_pending = nullptr;
    std::lock_guard lk(m_mutex);
    m_failures.clear();
    m_aborted = false;
}

IBackend& CWindowManager::Backend()
{
    if (!m_backend)
        throw std::logic_error("no dialog backend is installed");
    return *m_backend;
}

bool CWindowManager::HasBackend() const
{
    return m_backend != nullptr;
}

bool CWindowManager::OnGuiThread() const
{
    return std::this_thread::get_id() == m_guiThread;
}

void CWindowManager::SetDriver(IDriver* driver)
{
    m_driver = driver;
}

void CWindowManager::Fail(const std::string& what)
{
    std::lock_guard lk(m_mutex);
    m_failures.push_back(what);
    m_aborted = true;
    ReleaseRequests();
}

// Needs m_mutex held by the caller. `done` without `ran` makes InvokeOnGuiThread return false;
// posted messages stay in the queue.
void CWindowManager::ReleaseRequests()
{
    // Requests of other threads that will never run now: release their callers.
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->request) {
            it->request->done = true;
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    platform::GetClock().NotifyAll(m_cv);
}

bool CWindowManager::Aborted() const
{
    std::lock_guard lk(m_mutex);
    return m_aborted;
}

std::vector<std::string> CWindowManager::Failures() const
{
    std::lock_guard lk(m_mutex);
    return m_failures;
}

void CWindowManager::ClearFailures()
{
    std::lock_guard lk(m_mutex);
    m_failures.clear();
    m_aborted = false;
}

bool CWindowManager::InvokeOnGuiThread(const std::function<void()>& fn)
{
    // A request queued from the GUI thread would leave that thread waiting for itself.
    if (OnGuiThread()) {
        fn();
        return true;
    }
    Request r;
    {
        std::lock_guard lk(m_mutex);
        // Tested under the lock that also guards the push, so no request can slip in after the
        // last loop has released the waiting ones.
        if (m_aborted || m_activeLoops == 0)
            return false;
        Queued q;
        q.fn = fn;
        // Points into this stack frame, which holds because the function waits for `done` before
        // it returns.
        q.request = &r;
        m_queue.push_back(std::move(q));
    }
    if (m_backend)
        m_backend->Wake();
    std::unique_lock lk(m_mutex);
    platform::GetClock().WaitUntil(lk, m_cv, platform::IClock::TimePoint::max(), [&] { return r.done; });
    return r.ran;
}

bool CWindowManager::DeliverOne()
{
    Queued q;
    {
        std::lock_guard lk(m_mutex);
        if (!m_queue.empty()) {
            q = std::move(m_queue.front());
            m_queue.pop_front();
        }
    }
    // An untouched item means that the queue was empty; timers fire only then.
    if (!q.request && q.handle == 0)
        return FireDueTimer();
    if (!q.request) {
        if (CDialog* d = Find(q.handle))
            d->DeliverMessage(q.msg, q.w, q.l);
        return true;
    }
    Request* r = q.request;
    auto release = [&](bool ran) {
        std::lock_guard lk(m_mutex);
        r->ran = ran;
        r->done = true;
        // Through the clock: a test on virtual time must not count the caller as asleep.
        platform::GetClock().NotifyAll(m_cv);
    };
    try {
        q.fn();
    } catch (...) {
        // The waiting thread must be freed even when fn throws; the exception then goes on to the
        // caller of DeliverOne.
        release(false);
        throw;
    }
    release(true);
    return true;
}

void CWindowManager::DeliverAll()
{
    while (!Aborted() && DeliverOne()) {
    }
}

std::optional<CWindowManager::TimePoint> CWindowManager::NextTimerDue() const
{
    std::optional<TimePoint> next;
    for (const auto& t : m_timers)
        if (!next || t.due < *next)
            next = t.due;
    return next;
}

bool CWindowManager::FireDueTimer()
{
    const TimePoint now = platform::GetClock().Now();
    Timer* best = nullptr;
    for (auto& t : m_timers)
        if (t.due <= now && (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)))
            best = &t;
    if (!best)
        return false;
    // With period 100 and due time 1000, a timer fired at 1030 is next due at 1100, on its old
    // beat; fired at 1250, 1100 has passed and it becomes 1350.
    best->due += best->period;
    if (best->due <= now)
        best->due = now + best->period; // a late loop does not fire a burst to catch up
    // The new number puts it behind other timers due at the same time, so they take turns.
    best->seq = ++m_timerSeq;
    // Copied first, since the handler may set or kill timers and so move the elements of the
    // vector.
    const int handle = best->handle, id = best->id;
    if (CDialog* d = Find(handle))
        d->DeliverTimer(id);
    return true;
}

void CWindowManager::RunHandler(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CUserException&) {
        // The silent user abort: the handler simply ends.
    } catch (...) {
        // Without a modal loop nothing would rethrow the exception later.
        if (m_stack.empty())
            throw;
        // RunModal rethrows it after closing its dialog; only the first one is kept.
        if (!m_pending)
            m_pending = std::current_exception();
    }
}

int CWindowManager::RunModal(CDialog& dlg)
{
    Backend();
    if (!OnGuiThread())
        throw std::logic_error("DoModal called outside the GUI thread");
    if (Aborted())
        return kAbortedResult;
    CDialog* below = ActiveDialog();
    const bool belowWasEnabled = below && below->WindowEnabled();
    if (below)
        below->EnableWindow(false);
    m_stack.push_back(&dlg);
    {
        std::lock_guard lk(m_mutex);
        ++m_activeLoops;
    }
    auto unwind = [&] {
        m_stack.erase(std::find(m_stack.begin(), m_stack.end(), &dlg));
        if (below && belowWasEnabled && below->IsWindow())
            below->EnableWindow(true);
        dlg.Destroy();
        std::lock_guard lk(m_mutex);
        if (--m_activeLoops == 0)
            ReleaseRequests();
    };
    try {
        dlg.Create(below, 0, true);
        if (!dlg.Ended() && !m_pending)
            m_backend->ShowView(dlg);
        while (!dlg.Ended() && !m_pending) {
            if (Aborted())
                break;
            m_backend->ProcessEvents();
            if (dlg.Ended() || m_pending)
                break;
            // One item per turn, so the loop's end conditions are tested again before the next.
            // The driver gets its step only when the queue is empty and no timer is due.
            if (DeliverOne())
                continue;
            if (dlg.Ended() || m_pending || Aborted())
                break;
            if (m_driver) {
                if (!m_driver->Step())
                    Fail("nothing left to answer the open " + dlg.Describe());
            } else {
                auto due = NextTimerDue();
                m_backend->WaitForEvents(due ? *due : TimePoint::max());
            }
        }
    } catch (...) {
        unwind();
        throw;
    }
    // Read before unwind destroys the dialog.
    const int result = dlg.Ended() ? dlg.Result() : kAbortedResult;
    unwind();
    if (m_pending) {
        auto e = m_pending;
        // Cleared before the rethrow; left set, it would end the next loop at once and be thrown a
        // second time.
        m_pending = nullptr;
        std::rethrow_exception(e);
    }
    return result;
}

int CWindowManager::Register(CDialog& dlg)
{
    std::lock_guard lk(m_mutex);
    // Numbers are not reused, so a message for a closed dialog cannot reach a later one.
    const int h = m_nextHandle++;
    m_dialogs[h] = &dlg;
    return h;
}

void CWindowManager::Unregister(CDialog& dlg)
{
    KillTimers(dlg);
    if (m_mainWindow == &dlg)
        m_mainWindow = nullptr;
    std::lock_guard lk(m_mutex);
    m_dialogs.erase(dlg.Handle());
}

CDialog* CWindowManager::Find(int handle) const
{
    std::lock_guard lk(m_mutex);
    auto it = m_dialogs.find(handle);
    return it == m_dialogs.end() ? nullptr : it->second;
}

bool CWindowManager::Post(int handle, unsigned msg, WParam w, LParam l)
{
    {
        std::lock_guard lk(m_mutex);
        if (!m_dialogs.count(handle))
            return false;
        Queued q;
        q.handle = handle;
        q.msg = msg;
        q.w = w;
        q.l = l;
        m_queue.push_back(std::move(q));
    }
    if (m_backend)
        m_backend->Wake();
    return true;
}

void CWindowManager::SetTimer(CDialog& dlg, int id, unsigned periodMs)
{
    // Setting an id again restarts its timer. A period of 0 becomes 1 ms, since FireDueTimer needs
    // a step forward in time.
    KillTimer(dlg, id);
    const auto period = std::chrono::milliseconds(std::max(1u, periodMs));
    m_timers.push_back({dlg.Handle(), id, period, platform::GetClock().Now() + period, ++m_timerSeq});
}

void CWindowManager::KillTimer(CDialog& dlg, int id)
{
    std::erase_if(m_timers, [&](const Timer& t) { return t.handle == dlg.Handle() && t.id == id; });
}

void CWindowManager::KillTimers(CDialog& dlg)
{
    std::erase_if(m_timers, [&](const Timer& t) { return t.handle == dlg.Handle(); });
}

} // namespace ui
