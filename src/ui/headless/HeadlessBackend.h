#pragma once

#include "platform/Clock.h"
#include "ui/Backend.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace ui {

// The backend without a toolkit: nothing is shown; every control's state is read from the
// framework itself. File dialogs are answered from QueueFileAnswer or by the driver; a dialog
// that would wait for a user while nothing drives it fails with its text instead of blocking.
//
// Time is the process clock. Tests construct it with Time::Virtual: its virtual clock becomes
// the process clock and only the test or the script advances it. A headless run of the tool
// uses Time::Real, since it may drive a real scanner whose waits (boot mode, settling, a
// reset's return) must really pass; a script's "wait" then waits for real.
//
// Constructing it installs it as the backend (on the calling thread, which becomes the GUI
// thread) and, with Time::Virtual, its clock; destroying it removes both.
class CHeadlessBackend final : public IBackend {
public:
    enum class Time { Virtual, Real };

    explicit CHeadlessBackend(Time time = Time::Virtual);
    ~CHeadlessBackend() override;
    CHeadlessBackend(const CHeadlessBackend&) = delete;
    CHeadlessBackend& operator=(const CHeadlessBackend&) = delete;

    // The virtual clock (installed only with Time::Virtual).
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
    void Wake() override;
    void Click(CDialog& dlg, CControl& c) override;
    void Type(CDialog& dlg, CControl& c, const std::string& text) override;
    void Select(CDialog& dlg, CControl& c, int index) override;
    void SetChecked(CDialog& dlg, CControl& c, bool on) override;
    void PressKey(CDialog& dlg, Key key, int focusId) override;
    void Scroll(CDialog& dlg, CControl& c, ScrollCode code, int pos) override;
    void Spin(CDialog& dlg, CControl& c, int delta) override;
    void Close(CDialog& dlg) override;
    void Resize(CDialog& dlg, int width, int height) override;
    ControlSnapshot Read(CDialog& dlg, const CControl& c) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& req) override;
    bool Screenshot(CDialog& dlg, const std::string& path, std::string& error) override;

private:
    Time m_time;
    platform::VirtualClock m_clock;
    std::deque<std::optional<std::string>> m_fileAnswers;
    // Real time: a script's wait sleeps here until its deadline or a Wake.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_woken = false;
};

} // namespace ui
