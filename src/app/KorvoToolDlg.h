#pragma once

#include "ui/Dialog.h"

#include <atomic>
#include <string>

// The main dialog (template 102): the connected scanner's line and total count, and one
// button per service function, shown by role and model.
class CKorvoToolDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 102;
    static constexpr unsigned kMsgSensorMonitorStart = 0x8008;

    explicit CKorvoToolDlg(ui::CDialog* parent = nullptr);

    void RefreshScannerInfo();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam wParam, ui::LParam lParam) override;
    void OnSysCommand(int commandId) override;

private:
    std::string m_title;
    std::atomic<int> m_sequence{0};
    std::atomic<int> m_step{0};
};
