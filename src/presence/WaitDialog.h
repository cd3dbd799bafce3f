#pragma once

#include "ui/Dialog.h"

#include <atomic>
#include <functional>
#include <string>

// Runs one piece of work on a worker thread while a (optionally blinking) text is shown
// (template 158, static 1134). Enter and Escape do not close it; it closes when the work
// has ended.
class CWaitDialog : public ui::CDialog {
public:
    static constexpr int kTemplateId = 158;
    static constexpr int kTextId = 1134;
    static constexpr int kPollTimer = 1;
    static constexpr int kBlinkTimer = 2;
    static constexpr unsigned kPollMs = 100;
    static constexpr unsigned kBlinkMs = 250;

    explicit CWaitDialog(ui::CDialog* parent = nullptr);

    void SetWaitText(const std::string& text, bool blink);

    // The work's result; -1 when it failed with a command error (shown in a message box)
    // or the worker thread could not be started. Returns only once the work has ended.
    using WorkFunction = std::function<int()>;
    int RunWork(WorkFunction work);

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnClose() override {}
    bool PreTranslateKey(ui::Key key, int focusId) override;

private:
    void Work(const WorkFunction& work);

    std::atomic<int> m_result{-1};
    std::atomic<bool> m_workEnded{false};
    std::string m_text;
    bool m_blink = false;
};
