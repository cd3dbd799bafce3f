#pragma once

#include "ui/Dialog.h"

#include <string>
#include <utility>
#include <vector>

// Firmware modules with their versions, and the serial number (template 151).
class CCheckDeviceDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 151;
    static constexpr int IDC_MODULES = 1124;
    static constexpr int IDC_SERIAL = 1320;
    static constexpr int IDC_SET_SERIAL = 1321;
    static constexpr int IDC_CLOSE = 8;
    // A scanner that never ends its module list is asked no further than this.
    static constexpr int kMaxModules = 100;

    explicit CCheckDeviceDlg(ui::CDialog* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateKey(ui::Key key, int focusId) override;

private:
    void FillModuleList();
    void LoadSerialNumber();
    void SetSerialNumber();

    // Name and version of each module, as read when the dialog opened.
    std::vector<std::pair<std::string, std::string>> m_modules;
};
