#pragma once

#include "tooldlg/MoniSnsWorker.h"
#include "ui/Dialog.h"

#include <cstdint>
#include <optional>
#include <string>

class CScannerKorvo;

// The sensor monitor (template 129): the image sensor's line-average profile, measured one
// after another on a worker thread and drawn as a graph with each side's maximum, minimum
// and average; scroll bars for the working front-end gains and offsets and LED values; and
// buttons that copy, write, save and load those values, run the quick lamp setup and move
// the paper. The worker is joined when monitoring is switched off and when the window goes.
class CMoniSnsDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 129;
    static constexpr int IDC_GRAPH = 1001;
    static constexpr int IDC_FRONT_STATS = 1016;
    static constexpr int IDC_BACK_STATS = 1017;
    static constexpr int IDC_MONITOR = 1009;
    static constexpr int IDC_WITH_SHADING = 1010;
    static constexpr int IDC_LIGHT_ADJUST = 1165;
    static constexpr int IDC_FEED = 1011;
    static constexpr int IDC_PAPER_OUT = 1012;
    static constexpr int IDC_SAVE_TO_FLASH = 1036;
    static constexpr int IDC_SAVE_TO_FILE = 1114;
    static constexpr int IDC_SET_LED = 1028;
    static constexpr int IDC_GET_LED = 1030;
    static constexpr int IDC_BLACK = 1179;
    static constexpr int IDC_LED_QUALITY = 1029;
    static constexpr int IDC_SAVE_LED = 1038;
    static constexpr int IDC_READ_LED = 1039;
    static constexpr int IDC_RESOLUTION = 1231;
    static constexpr int IDC_COLOUR = 1232;
    // The static text beside a scroll bar: the bar's id plus this.
    static constexpr int kValueTextOffset = 2000;
    static constexpr unsigned kMsgStartMonitor = 0x8008;
    static constexpr int kTimerId = 1;
    static constexpr unsigned kTimerPeriodMs = 100;
    static constexpr double kGraphTop = 4096;

    explicit CMoniSnsDlg(ui::CDialog* parent = nullptr);
    ~CMoniSnsDlg() override;

    const MonitorSettings& Settings() const { return m_settings; }
    bool Monitoring() const { return m_worker.Running(); }
    // Profiles shown since the dialog opened, and the last one as shown.
    long long Shown() const { return m_shown; }
    const CSumBuf& LastShown() const { return m_lastShown; }
    const MonitorSettings& LastShownSettings() const { return m_lastSettings; }
    long long Measured() const { return m_worker.Measured(); }
    std::mutex& MeasurementLock() { return m_worker.MeasurementLock(); }

    // The shading correction of the display: value minus black, times the coefficient over
    // 256, limited to 4095; below black gives 0.
    static std::uint32_t Shade(std::uint32_t value, std::uint32_t black, std::uint32_t coefficient);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnTimer(int id) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam, ui::LParam) override;
    void OnScroll(int id, ui::ScrollCode code, int pos) override;
    void OnDestroy() override;

private:
    void InitControls(CScannerKorvo& scanner);
    void SetMonitor(bool on);
    void ShowProfile(const MonitorProfile& profile);
    void PushSettings();
    void ToggleShading();
    void LightAdjust();
    void SetLed();
    void SaveToFlash();
    void GetLed();
    void SaveToFile();
    void SaveLed();
    void ReadLed();
    void MovePaper(std::uint8_t type);
    void RefreshBars();
    void ScannerLost(const CCmdError& error);
    CScannerKorvo* Scanner();

    MonitorSettings m_settings;
    long long m_shown = 0;
    CSumBuf m_lastShown;
    MonitorSettings m_lastSettings;
    CMoniSnsWorker m_worker;
};
