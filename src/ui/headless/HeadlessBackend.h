#pragma once

#include "platform/Clock.h"
#include "ui/Backend.h"

#include <deque>
#include <optional>
#include <string>

namespace ui {

// The backend without a toolkit. Time is a virtual clock that only the test or the script
// advances; nothing is shown; every control's state is read from the framework itself.
// File dialogs are answered from QueueFileAnswer or by the driver; a dialog that would wait
// for a user while nothing drives it fails with its text instead of blocking.
//
// Constructing it installs it as the backend and its virtual clock as the process clock
// (on the calling thread, which becomes the GUI thread); destroying it removes both.
class CHeadlessBackend final : public IBackend {
public:
    CHeadlessBackend();
    ~CHeadlessBackend() override;
    CHeadlessBackend(const CHeadlessBackend&) = delete;
    CHeadlessBackend& operator=(const CHeadlessBackend&) = delete;

    platform::VirtualClock& Clock() { return m_clock; }
    // The answer of the next file dialog (nothing = cancelled).
    void QueueFileAnswer(std::optional<std::string> path);

    std::string Name() const override { return "headless"; }
    bool Interactive() const override { return false; }
    void CreateView(CDialog&) override {}
    void ShowView(CDialog&) override {}
    void DestroyView(CDialog&) override {}
    void UpdateControl(CDialog&, CControl&) override {}
    void UpdateWindow(CDialog&) override {}
    void ProcessEvents() override {}
    void WaitForEvents(TimePoint deadline) override;
    void Wake() override {}
    void Click(CDialog& dlg, CControl& c) override;
    void Type(CDialog& dlg, CControl& c, const std::string& text) override;
    void Select(CDialog& dlg, CControl& c, int index) override;
    void SetChecked(CDialog& dlg, CControl& c, bool on) override;
    void PressKey(CDialog& dlg, Key key, int focusId) override;
    ControlSnapshot Read(CDialog& dlg, const CControl& c) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& req) override;
    bool Screenshot(CDialog& dlg, const std::string& path, std::string& error) override;

private:
    platform::VirtualClock m_clock;
    std::deque<std::optional<std::string>> m_fileAnswers;
};

} // namespace ui
