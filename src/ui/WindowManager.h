#pragma once

#include "ui/Backend.h"
#include "ui/UiTypes.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ui {

class CDialog;

// The process-wide state of the dialog framework: the backend, the open dialogs, the
// modal loops, the timers and the queue of messages from other threads.
class CWindowManager {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static CWindowManager& Get();

    // Installs the backend (nullptr removes it); the calling thread becomes the GUI thread.
    // Clears failures and an earlier abort.
    void SetBackend(IBackend* backend);
    IBackend& Backend();
    bool HasBackend() const;
    bool OnGuiThread() const;

    void SetDriver(IDriver* driver);
    IDriver* Driver() const { return m_driver; }

    // The modal dialogs, innermost last.
    const std::vector<CDialog*>& ModalStack() const { return m_stack; }
    CDialog* ActiveDialog() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    int LoopDepth() const { return static_cast<int>(m_stack.size()); }

    void SetMainWindow(CDialog* dlg) { m_mainWindow = dlg; }
    CDialog* MainWindow() const { return m_mainWindow; }

    // Records a failure (an unanswered message box, a failed script expectation, a dialog
    // left waiting with nothing to drive it) and ends every modal loop with kAbortedResult.
    void Fail(const std::string& what);
    bool Aborted() const;
    std::vector<std::string> Failures() const;
    void ClearFailures();

    // Runs a function on the GUI thread and waits for it; on the GUI thread it runs at once.
    // Fails (returns false, function not run) when no modal loop could run it.
    bool InvokeOnGuiThread(const std::function<void()>& fn);

    // Delivers one queued message, request or due timer. True when it did something.
    bool DeliverOne();
    // Delivers until nothing more is pending.
    void DeliverAll();
    // The earliest due time of all timers, if any.
    std::optional<TimePoint> NextTimerDue() const;

    // ---- Used by CDialog. ----
    int RunModal(CDialog& dlg);
    int Register(CDialog& dlg);
    void Unregister(CDialog& dlg);
    bool Post(int handle, unsigned msg, WParam w, LParam l);
    void SetTimer(CDialog& dlg, int id, unsigned periodMs);
    void KillTimer(CDialog& dlg, int id);
    void KillTimers(CDialog& dlg);
    // Runs a handler: CUserException ends it silently; any other exception aborts the
    // modal loops and is rethrown by the DoModal that opened the innermost loop's chain.
    void RunHandler(const std::function<void()>& fn);

private:
    CWindowManager() = default;

    struct Timer {
        int handle;
        int id;
        std::chrono::milliseconds period;
        TimePoint due;
        unsigned long long seq;
    };
    struct Request {
        bool done = false;
        bool ran = false;
    };
    struct Queued {
        int handle = 0;
        unsigned msg = 0;
        WParam w = 0;
        LParam l = 0;
        std::function<void()> fn;
        Request* request = nullptr; // set for a request
    };

    CDialog* Find(int handle) const;
    bool FireDueTimer();
    void ReleaseRequests(); // with m_mutex held

    IBackend* m_backend = nullptr;
    IDriver* m_driver = nullptr;
    std::thread::id m_guiThread;
    std::vector<CDialog*> m_stack;
    CDialog* m_mainWindow = nullptr;
    std::vector<Timer> m_timers;
    unsigned long long m_timerSeq = 0;
    std::exception_ptr m_pending;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_cv;
    std::map<int, CDialog*> m_dialogs;
    int m_nextHandle = 1;
    std::deque<Queued> m_queue;
    std::vector<std::string> m_failures;
    bool m_aborted = false;
    int m_activeLoops = 0; // mirrors m_stack.size() for other threads
};

} // namespace ui
