#pragma once

#include "platform/devwatch/DeviceNotifier.h"
#include "ui/Dialog.h"

#include <string>

// Restarts the scanner and waits until it has come back and is connected again (template
// 1186). Reconnects 12000 ms after the restart, or 4000 ms after each device arrival. The
// wait is limited (60 s) and has a Cancel button; either way out leaves the transport
// closed and says that the scanner did not come back.
// Result: IDOK when reconnected, IDCANCEL when cancelled or given up.
class CWaitDeviceArrival : public ui::CDialog {
public:
    static constexpr int kTemplateId = 1186;
    static constexpr int kTextId = 1134;
    static constexpr int kResetMode = 2;
    static constexpr unsigned kMsgReconnect = 0x404;
    static constexpr unsigned kFirstWaitMs = 12000;
    static constexpr unsigned kArrivalWaitMs = 4000;
    static constexpr unsigned kLimitMs = 60000;

    explicit CWaitDeviceArrival(ui::CDialog* parent = nullptr, int mode = kResetMode);

    // Shown instead of the upgrade warning.
    void SetText(const std::string& text) { m_text = text; }

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnTimer(int id) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam wParam, ui::LParam lParam) override;

private:
    int m_mode;
    std::string m_text;
    platform::devwatch::CDeviceListenerRegistration m_registration;
};
