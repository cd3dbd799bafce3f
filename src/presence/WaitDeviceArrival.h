#pragma once

#include "presence/DeviceChangeRelay.h"
#include "ui/Dialog.h"

#include <string>

// Restarts the scanner and waits until it has come back and is connected again (template
// 1186). Reconnects 12000 ms after the restart, or 4000 ms after each device arrival. The
// wait is limited (60 s from the restart) and has a Cancel button; either way out leaves the
// transport closed and says that the scanner did not come back. Enter and Escape do nothing.
// Result: IDOK when reconnected, IDCANCEL when cancelled or given up.
class CWaitDeviceArrival : public ui::CDialog {
public:
    static constexpr int kTemplateId = 1186;
    static constexpr int kTextId = 1134;
    static constexpr int kIconId = 1135;
    static constexpr int kWarningPicture = 32515;
    static constexpr int kResetMode = 2;
    static constexpr unsigned kMsgReconnect = 0x404;
    static constexpr int kReconnectTimer = 1;
    static constexpr int kLimitTimer = 2;
    static constexpr unsigned kFirstWaitMs = 12000;
    static constexpr unsigned kArrivalWaitMs = 4000;
    static constexpr unsigned kLimitMs = 60000;
    static constexpr const char* kNotBackText = "The scanner did not come back after its restart. "
                                                "Check its cable and its power.";

    // Only the reset mode restarts the scanner; another mode only waits and reconnects.
    explicit CWaitDeviceArrival(ui::CDialog* parent = nullptr, int mode = kResetMode);

    // Shown instead of the upgrade warning.
    void SetText(const std::string& text) { m_text = text; }

    // The upgrade warning, localised, one line per warning.
    static std::string UpgradeWarning();

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnTimer(int id) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam wParam, ui::LParam lParam) override;
    void OnOK() override {}
    void OnCancel() override { GiveUp(); }
    void OnClose() override {}
    bool PreTranslateKey(ui::Key key, int focusId) override;

private:
    void Reconnect();
    void GiveUp();

    int m_mode;
    std::string m_text;
    bool m_finished = false;
    CDeviceChangeRelay m_relay;
};
