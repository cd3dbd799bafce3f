#pragma once

#include "app/AdjustmentRunner.h"
#include "ui/Dialog.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

class CScannerKorvo;

// The main dialog (template 102): the connected scanner's line and total count, and one
// button per service function, shown by role and model.
class CKorvoToolDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 102;
    static constexpr unsigned kMsgSensorMonitorStart = 0x8008;

    // Control ids.
    static constexpr int IDC_SCANNER_INFO = 1119;
    static constexpr int IDC_ALL_ADJUSTMENT = 1029;
    static constexpr int IDC_REGIST_ADJUSTMENT = 1028;
    static constexpr int IDC_LIGHT_ADJUSTMENT = 1289;
    static constexpr int IDC_FIRM_LOAD = 1025;
    static constexpr int IDC_INITIALIZE = 9;
    static constexpr int IDC_LIGHT_ADJUSTMENT_PLATE = 1290;
    static constexpr int IDC_TEST = 1020;
    static constexpr int IDC_TEST_SCAN = 1127;
    static constexpr int IDC_CLOSE = 8;
    static constexpr int IDC_ABOUT = 1143;
    static constexpr int IDC_DCON_CHECK = 1003;
    static constexpr int IDC_CHECK_DEVICE = 1031;
    static constexpr int IDC_BOARD_CHECK = 1291;
    static constexpr int IDC_CMOS_MONITOR = 1002;
    static constexpr int IDC_ADCON = 1026;
    static constexpr int IDC_HARDWARE = 1024;
    static constexpr int IDC_TOTAL_COUNT = 1139;
    static constexpr int IDC_CLEAR = 1137;
    static constexpr int IDC_COUNTER = 1138;
    static constexpr int IDC_INFRARED_LIGHT = 1249;
    static constexpr int IDC_SCALE_ADJUSTMENT = 1314;
    static constexpr int IDC_MANUAL_ADJUST = 1315;
    static constexpr int IDC_DOCUMENT_SENSOR = 1401;
    static constexpr int IDC_SENSOR_COMBO = 1342;

    static constexpr int kSysCommandAbout = 16;
    static constexpr int kIconId = 128;
    // The combo's image list: the three 48 x 48 images of bitmap 1338, one picture each.
    static constexpr int kSensorImageFirst = 13380;

    explicit CKorvoToolDlg(ui::CDialog* parent = nullptr);
    ~CKorvoToolDlg() override;

    void RefreshScannerInfo();

    // The runner of the adjustment jobs (not owned; null: the built-in one).
    void SetAdjustmentRunner(IAdjustmentRunner* runner) { m_runner = runner; }
    // Where the sensor monitor's preset LED values come from. By default the settings file
    // beside the program (or in the configuration folder) and the section the installation
    // names for the sensor-monitor role.
    void SetSensorMonitorPresets(std::filesystem::path settingsFile, std::string section);

    // The window title as the template had it, before localisation.
    const std::string& Title() const { return m_title; }
    int SequenceCount() const { return m_sequence.load(); }
    int StepNumber() const { return m_step.load(); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam wParam, ui::LParam lParam) override;
    void OnSysCommand(int commandId) override;
    void OnDestroy() override;
    // Enter does nothing here; Escape, the close box and the window manager end the dialog
    // as "&Close" does, so the scan settings are always stored.
    void OnOK() override {}
    void OnCancel() override { Close(); }
    bool PreTranslateKey(ui::Key key, int focusId) override;

private:
    CScannerKorvo& Scanner() const;
    IAdjustmentRunner& Runner();
    void ShowCommandError(const std::string& text);
    // The inspection wizard on the connected scanner (the factory's and administrator's
    // board check).
    void BoardCheck();
    void BuildSensorCombo();
    void ShowSensorVersion();
    void OnSensorSelected();
    void StartSensorMonitor();

    // The adjustment steps; a step that does not complete ends a running sequence silently.
    void AllAdjustment();
    void RegistrationStep();
    void LightAdjustmentStep(int mode);
    void DocumentSensorStep();
    void ScaleRateStep();
    int DisplayedStep() const;

    void ClearCounters();
    void InitializeCounters();
    void Close();

    std::string m_title;
    std::atomic<int> m_sequence{0};
    std::atomic<int> m_step{0};
    bool m_sensorCombo = false; // group M with firmware "0.08" or later
    IAdjustmentRunner* m_runner = nullptr;
    CAdjustmentRunner m_defaultRunner;
    std::optional<std::filesystem::path> m_presetFile;
    std::optional<std::string> m_presetSection;
};

