#pragma once

#include "ui/Dialog.h"

// Firmware modules with their versions, and the serial number (template 151).
class CCheckDeviceDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 151;
    explicit CCheckDeviceDlg(ui::CDialog* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateKey(ui::Key key, int focusId) override;
};
