#pragma once

#include "link/CmdError.h"
#include "pipeline/core/Image.h"
#include "tooldlg/TestScan.h"
#include "ui/Dialog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CScannerKorvo;

// The engineers' scan settings (template 155): colour or gray, the resolution and the sides
// of the application scanner's setting record, which the dialog edits directly. Every job
// button first writes the choices into the record and then runs its job in the adjustment
// step runner: the sensor adjustment whole or one of its stages, the sensor connection
// check, or a test scan whose page is then shown (and can be saved) in a preview window.
class CTesselSettingDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 155;
    static constexpr int IDC_ANAPRO = 1165;
    static constexpr int IDC_COLOR = 1167;
    static constexpr int IDC_GRAY = 1168;
    static constexpr int IDC_RESOLUTION = 1172;
    static constexpr int IDC_SIDE = 1173;
    static constexpr int IDC_ALL_ADJUST = 1019;
    static constexpr int IDC_LIGHT_ADJUST = 1030;
    static constexpr int IDC_ANAPRO_ADJUST = 1029;
    static constexpr int IDC_SHADING_ADJUST = 1023;
    static constexpr int IDC_CONNECT_CHECK = 1024;
    static constexpr int IDC_TEST_SCAN = 1020;
    static constexpr int IDC_TEST_SCAN2 = 1262;
    static constexpr int IDC_NO_OPTION = 1286;
    static constexpr int IDC_WITH_SHADING = 1284;
    static constexpr int IDC_SHADING_ONLY = 1285;
    static constexpr int IDC_HSOT = 1287;
    static constexpr int IDC_TENCHO = 1288;
    static constexpr std::uint8_t kFeeder = 0x10;
    static constexpr std::uint16_t kResolutions[] = {100, 200, 300, 600};

    explicit CTesselSettingDlg(ui::CDialog* parent = nullptr);

    // The colour radio index as last exchanged: 0 "C&olor", 1 "Gra&y".
    int ColorIndex() const { return m_colorIndex; }
    // The shading option of the test scan of "TestScan2": 11, 22, 0, 33 or 44.
    int ShadingOption() const;
    // The file the last test scan's page was saved to; empty while none was.
    const std::string& TestScanPath() const { return m_path; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnOK() override;

private:
    CScannerKorvo& Scanner();
    // Takes the colour radio index from the controls.
    void UpdateData();
    // The choices into the setting record: feeder, no filters, colour or gray, resolution,
    // sides.
    void WriteChoices();
    // Runs one scanner operation in the step runner; a command error is shown there.
    void RunStage(std::function<void(CScannerKorvo&)> stage);
    void TestScan();
    void TestScan2();
    // Scans in the step runner; a command error is shown after it, otherwise the page.
    void ScanAndShow(const TestScanChoice& choice);

    std::int32_t m_sideFlag = 0;     // 0 one side, 1 both sides
    std::uint16_t m_resolution = 0;  // the chosen resolution
    int m_colorIndex = 0;
    std::string m_path;              // the last test scan's file
    std::optional<CCmdError> m_error; // caught by the test scan's worker
    CImage m_page;
};
