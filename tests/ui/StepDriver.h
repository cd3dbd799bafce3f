#pragma once

#include "ui/Backend.h"
#include "ui/WindowManager.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

// Drives the modal loops of a test: each time a dialog waits for the user, the next
// step runs. Installs itself on construction.
class StepDriver : public ui::IDriver {
public:
    StepDriver() { ui::CWindowManager::Get().SetDriver(this); }
    ~StepDriver() override { ui::CWindowManager::Get().SetDriver(nullptr); }

    StepDriver& Then(std::function<void()> step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    bool Step() override
    {
        if (m_steps.empty())
            return false;
        auto s = std::move(m_steps.front());
        m_steps.pop_front();
        s();
        return true;
    }
    std::optional<std::string> AnswerFileDialog(const ui::FileDialogRequest& req) override
    {
        if (fileAnswer)
            return fileAnswer(req);
        ui::CWindowManager::Get().Fail("file dialog not expected");
        return std::nullopt;
    }
    size_t Left() const { return m_steps.size(); }
    // Answers file dialogs when set (nothing = cancelled); otherwise one is a failure.
    std::function<std::optional<std::string>(const ui::FileDialogRequest&)> fileAnswer;

private:
    std::deque<std::function<void()>> m_steps;
};
