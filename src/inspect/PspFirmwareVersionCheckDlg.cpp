/*
 * Compares the firmware versions when the page is entered. CompareVersions asks the scanner for
 * one module after another, strips the padding and hands the list to Report, which looks up each
 * expected version and builds the text. The failed flag from Report sets the page's result. Report
 * itself uses no scanner, only the list and the settings.
 */
#include "inspect/PspFirmwareVersionCheckDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "ui/MessageBox.h"

namespace {

// Only trailing blanks go: "DFD SUB  " becomes "DFD SUB", with its inner blank kept, as the
// settings key and the test in Report need it.
std::string WithoutPadding(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

CPspFirmwareVersionCheckDlg::CPspFirmwareVersionCheckDlg(CResultSet& results, bool hasUltrasonicSensor)
    : CCheckTemplatePropertyPage(kTemplateId, results), m_messenger(*this), m_hasUltrasonicSensor(hasUltrasonicSensor)
{
}

std::string CPspFirmwareVersionCheckDlg::Report(const Modules& modules, const CInspectSettings& settings,
                                                bool hasUltrasonicSensor, bool& failed)
{
    failed = false;
    std::string report = LocalText("Firmware Version Check") + "\r\n";
    for (const auto& [name, version] : modules) {
        // Without the ultrasonic sensor its module's version is nobody's concern.
        if (name == "DFD SUB" && !hasUltrasonicSensor)
            continue;
        const std::string expected = settings.GetString("Firmware Version Check", name, "????");
        report += name + " = " + version;
        if (version == expected) {
            report += " ............. OK!";
        } else {
            report += " ########NG########";
            // The loop goes on after a mismatch, so the report covers the remaining modules too.
            failed = true;
            LogPrintf("Firmware Version Check: %s is %s, expected %s\n", name.c_str(), version.c_str(),
                      expected.c_str());
        }
        report += "\r\n";
    }
    return report;
}

bool CPspFirmwareVersionCheckDlg::OnSetActive()
{
    CCheckTemplatePropertyPage::OnSetActive();
    CompareVersions();
    return true;
}

void CPspFirmwareVersionCheckDlg::CompareVersions()
{
    try {
        CScannerKorvo& scanner = InspectScanner();
        Modules modules;
        for (int m = 0; m < kMaxModules; ++m) {
            std::string name, version;
            // The scanner gives no count: the first index it refuses ends the list, and
            // kMaxModules bounds the loop if it never refuses.
            if (!scanner.ReadFirmwareInfo(static_cast<std::uint16_t>(m), name, version))
                break;
            LogPrintf("DeviceName = %s\n", name.c_str());
            LogPrintf("Version = %s\n", version.c_str());
            // The scanner fills its fixed-width fields with blanks: those are no part of the
            // name (a settings key) or of the version compared.
            modules.emplace_back(WithoutPadding(name), WithoutPadding(version));
        }
        bool failed = false;
        const std::string report = Report(modules, Settings(), m_hasUltrasonicSensor, failed);
        if (failed)
            SetResultNG();
        else
            SetResultOK();
        m_messenger.ShowStatus(report);
    } catch (const CCmdError& e) {
        // After a command error neither OK nor NG is set here; the inspector gets the message
        // instead.
        LogPrintf("Firmware Version Check: command failed: %s\n", e.what());
        ui::MessageBox(this, e.GetMessageText(), "", ui::MB_OK | ui::MB_TOPMOST);
    }
}
