#pragma once

#include "Scanner/LED.h"
#include "Scanner/Motor.h"
#include "service/ServicePoll.h"
#include "ui/Dialog.h"

#include <cstdint>
#include <vector>

// The technician's live view of the paper sensors and keys (template 153), refreshed ten
// times a second from a poll of the paper status word, with manual control of the main and
// feed motors and of the LEDs. Which keys show depends on the model group. The poll is
// joined when the window goes; the mechanism components stop what was left running when the
// dialog is destroyed.
class CDCONCheckDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 153;
    static constexpr int IDC_DOOR = 1023, IDC_REGIST_SENSOR = 1024, IDC_FEED_SENSOR = 1025;
    static constexpr int IDC_START_KEY = 1021, IDC_RED_KEY = 1022, IDC_FLAPPER = 1320, IDC_POWER_KEY = 1321;
    static constexpr int IDC_KEY1 = 1250, IDC_KEY2 = 1251, IDC_KEY3 = 1192;
    static constexpr int IDC_USS_LABEL = 1271, IDC_USS = 1901;
    static constexpr int IDC_FEED_ADJ_LABEL = 1310, IDC_FEED_ADJ = 1401;
    static constexpr int IDC_MAIN_START = 1020, IDC_MAIN_SPEED = 1188, IDC_MAIN_PROFILE = 1190,
                         IDC_MAIN_DIRECTION = 1191;
    static constexpr int IDC_FEED_START = 1030, IDC_FEED_SPEED = 1189, IDC_FEED_PROFILE = 1194,
                         IDC_FEED_DIRECTION = 1195;
    static constexpr int IDC_LED_R = 1120, IDC_LED_G = 1121, IDC_LED_B = 1122, IDC_LED_FRONT = 1123,
                         IDC_LED_BACK = 1124;
    static constexpr int IDC_CLOSE = 8;
    static constexpr int kDisplayTimer = 100;
    static constexpr unsigned kDisplayPeriodMs = 100;
    static constexpr unsigned kPollMessage = ui::WM_APP + 0x153;

    // One indicator: its picture control, the bit of the status word, its two pictures.
    struct Indicator {
        int id;
        int bit;
        int active;
        int inactive;
    };

    explicit CDCONCheckDlg(ui::CDialog* parent = nullptr);
    ~CDCONCheckDlg() override;

    // The indicators the display timer drives for this scanner's model.
    const std::vector<Indicator>& Indicators() const { return m_indicators; }
    // Poll samples taken since the dialog opened.
    std::uint64_t Samples() const { return m_poll.Latest().number; }
    bool Polling() const { return m_poll.Running(); }

    // The status word of the four paper-status bytes, first byte highest; missing bytes are 0.
    static std::uint32_t StatusWord(const std::vector<std::uint8_t>& bytes);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnTimer(int id) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam, ui::LParam) override;
    void OnDestroy() override;

private:
    void ShowModelControls();
    void FillCombos();
    void ShowLatest();
    void ShowSample(const CServicePoll::Sample& s);
    void ShowIndicators(std::uint32_t word);
    void ToggleMotor(CMotor& motor, int buttonId, const char* startText, const char* stopText);
    void ApplySelection(CMotor& motor, int comboId);
    void ToggleLed(std::int32_t& field, int checkId);
    void ScannerLost(const CCmdError& error);

    // Destroyed in the reverse order: the LEDs go off first, then the flatbed, feed and main
    // motors are stopped.
    CMainMotor m_mainMotor;
    CPickMotor m_pickMotor;
    CFlatBetMotor m_flatbedMotor;
    CLED m_led;
    std::vector<Indicator> m_indicators;
    bool m_lost = false;
    CServicePoll m_poll;
};
