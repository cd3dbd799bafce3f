#pragma once

#include "inspect/InspectSettings.h"
#include "link/CmdError.h"
#include "ui/PropertyPage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CResultSet;
class CScannerKorvo;

// One page of the inspection wizard: it runs its check on a thread of its own each time it
// is entered, records OK or NG in the wizard's result set, shows the summary of every check
// and offers "Ski&p", "Retry All" and (motor and CMOS pages) "Retry".
class CCheckTemplatePropertyPage : public ui::CPropertyPage {
public:
    // Messages the page posts to itself.
    static constexpr unsigned WM_CHECK_ENDED = 0x8003; // wParam: the check's result; lParam: its run
    static constexpr unsigned WM_STATUS_WAITING = 0x8004;
    static constexpr unsigned WM_RESULTS_CHANGED = 0x8005;

    // Controls every page template carries.
    static constexpr int IDC_STATUS = 1298, IDC_RESULTS = 1020;
    static constexpr int IDC_SKIP = 1165, IDC_RETRY_ALL = 1166, IDC_RETRY = 1167;
    static constexpr int kPictureOK = 217, kPictureNG = 218;

    CCheckTemplatePropertyPage(int templateId, CResultSet& results);
    ~CCheckTemplatePropertyPage() override;

    virtual void StartCheck();
    virtual void StopCheck();
    virtual std::string GetSection() const { return GetCheckName(); }
    virtual bool IsAutoNext() const { return false; }
    virtual bool IsOkRecorded() const { return false; }
    // The body of the check thread: runs DoCheck and records its outcome.
    virtual int RunCheck();
    // The check itself: 0 passed, -1 failed or stopped.
    virtual int DoCheck() { return 0; }
    bool IsStopRequested() const { return m_stop.load(); }
    // Waits the section's "WaitTime" (ms, default 1000); a stop request ends it early.
    virtual void WaitInterval();
    void ClearAllResults();
    void ClearResults();
    void SetResultOK();
    void SetResultNG();
    void SetItemResult(const std::string& item, const std::string& value);
    bool IsResultNG() const;
    bool IsAllOK() const;
    virtual std::string GetCheckName() const { return {}; }

    bool IsChecking() const { return m_thread.joinable(); }
    // The status messenger's way in: queues a text for the status line (any thread).
    void QueueStatus(const std::string& text);

protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnCommand(int id, int code) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam w, ui::LParam l) override;
    void OnDestroy() override;

    // Called on the dialog thread once the check thread has ended (after WM_CHECK_ENDED).
    virtual void OnCheckEnded(int /*result*/) {}
    void GoToNextPage();
    CResultSet& Results() { return m_results; }
    CInspectSettings Settings() const { return CInspectSettings::ForPages(); }
    // Sleeps on the project clock; false (at once) when a stop is requested.
    bool Pause(std::chrono::milliseconds d);
    // A command error of the check thread is shown by the dialog thread when the check has
    // ended (a box opened from the check thread could not be answered while the dialog
    // thread waits for that thread): the text, with the application's title as caption.
    void KeepCheckError(const CCmdError& error);

private:
    static constexpr std::chrono::seconds kSettleLimit{10};
    void MarkSettled();
    void ShowSummary();
    void ShowQueuedStatus();
    void ShowKeptError();

    CResultSet& m_results;
    std::mutex m_lock; // the status list, the kept error and the stop wake-up
    std::condition_variable m_wake;
    std::deque<std::string> m_status;
    std::optional<std::string> m_checkError;
    std::thread m_thread;
    unsigned m_run = 0; // the number of the last check started (dialog thread)
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_skip{false};
    std::mutex m_startLock; // the start handshake: the new check has reached its first wait
    std::condition_variable m_startCv;
    bool m_settled = true;
};

// The application's scanner for the inspection pages; a command error when there is none.
CScannerKorvo& InspectScanner();
