#pragma once

#include "ui/Backend.h"

#include <memory>

namespace ui {

// The backend of real Qt 6 Widgets windows. Templates are laid out as grids in template
// order (group boxes as frames with their own grid); every user action reaches the
// framework through the widgets' own signals and events. Time is the process clock: with
// the real clock timers run in real time, with a virtual clock only the driver moves it.
//
// A QApplication must exist on the calling thread, which becomes the GUI thread.
// Constructing the backend installs it; destroying it removes it.
class CQtBackend final : public IBackend {
public:
    CQtBackend();
    ~CQtBackend() override;
    CQtBackend(const CQtBackend&) = delete;
    CQtBackend& operator=(const CQtBackend&) = delete;

    std::string Name() const override { return "qt"; }
    bool Interactive() const override { return true; }
    void CreateView(CDialog& dlg) override;
    void ShowView(CDialog& dlg) override;
    void DestroyView(CDialog& dlg) override;
    void UpdateControl(CDialog& dlg, CControl& c) override;
    void UpdateWindow(CDialog& dlg) override;
    void ProcessEvents() override;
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
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ui
