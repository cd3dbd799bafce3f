#pragma once

#include "ui/Dialog.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// Runs one long scanner job on a worker thread while its window shows the job's latest
// status text (template 148). The job is either a set of step flags, done in a fixed order,
// or one worker function. Ends with IDOK when the job completed, IDCANCEL when it ended with
// a command error (shown once, in a message box owned by the runner). The window has no
// buttons; the job cannot be interrupted.
class CAdjustmentDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 148;
    static constexpr int kTextId = 1110;
    static constexpr int kPictureId = 2600;
    static constexpr int kPollTimer = 1;
    static constexpr unsigned kPollMs = 100;

    // Called on the worker thread with the owner; its result is kept in WorkerResult().
    using WorkerFunction = std::function<int(ui::CDialog* owner)>;

    explicit CAdjustmentDlg(ui::CDialog* owner = nullptr);
    // Waits for the worker thread: the job uses the caller's objects.
    ~CAdjustmentDlg() override;

    // Set by the caller before DoModal. With a worker function the flags are ignored.
    ui::CDialog* m_owner = nullptr;
    WorkerFunction m_worker;
    bool m_connectCheck1 = false;   // sensor connection check
    bool m_connectCheck2 = false;   // the same check again
    bool m_registration = false;    // registration adjustment
    bool m_counterClearing = false; // counter zeroing
    bool m_scaleRate = false;       // scale-rate adjustment
    bool m_extraPositioning = false; // a second paper positioning (object position 4) first
    int m_stepNumber = 0;           // "No.%d" in front of every text when not 0

    // The worker function's result; 0 until it returned.
    int WorkerResult() const { return m_workerResult.load(); }
    // True when the job ended with a command error.
    bool Failed() const { return m_failed.load(); }

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnClose() override;
    bool PreTranslateKey(ui::Key key, int focusId) override;

private:
    void Job();
    void StepJob();
    std::string Prefix() const;

    std::thread m_thread;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_workerResult{0};
};
