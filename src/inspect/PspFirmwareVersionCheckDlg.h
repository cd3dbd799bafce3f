#pragma once

#include "inspect/CheckProcStatusManager.h"
#include "inspect/CheckTemplatePropertyPage.h"

#include <string>
#include <utility>
#include <vector>

// The firmware version page: every module the scanner reports must carry the version the
// settings file expects under the module's name.
class CPspFirmwareVersionCheckDlg : public CCheckTemplatePropertyPage {
public:
    static constexpr int kTemplateId = 1190;
    static constexpr int kMaxModules = 100;

    CPspFirmwareVersionCheckDlg(CResultSet& results, bool hasUltrasonicSensor = true);

    std::string GetCheckName() const override { return "Firmware Version Check"; }
    bool IsAutoNext() const override { return true; }

    using Modules = std::vector<std::pair<std::string, std::string>>; // name, version
    // The report of the comparison; failed tells whether a module differed.
    static std::string Report(const Modules& modules, const CInspectSettings& settings, bool hasUltrasonicSensor,
                              bool& failed);

protected:
    bool OnSetActive() override;

private:
    void CompareVersions();

    CCheckProcStatusManager m_messenger;
    bool m_hasUltrasonicSensor;
};
