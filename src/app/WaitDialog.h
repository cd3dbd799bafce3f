#pragma once

#include "ui/Dialog.h"

#include <atomic>
#include <functional>
#include <string>

// Runs one piece of work on a worker thread while a (optionally blinking) text is shown
// (template 158, static 1134). Enter and Escape do not close it.
class CWaitDialog : public ui::CDialog {
public:
    static constexpr int kTemplateId = 158;
    static constexpr int kTextId = 1134;

    explicit CWaitDialog(ui::CDialog* parent = nullptr);

    void SetWaitText(const std::string& text, bool blink);

    // The work's result; -1 when it failed with a command error (shown in a message box)
    // or the worker thread could not be started.
    using WorkFunction = std::function<int()>;
    int RunWork(WorkFunction work);
};
