#pragma once

#include "ui/Dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CScannerKorvo;

// The engineers' low-level tools (template 9070): restart sequences, single commands with
// their answers, a read-throughput measurement, the factory scale, the serial number, the
// power-LED blink, the double-feed waveform and the serial EEPROM. Everything runs on the
// dialog's thread except "&Test" and the EEPROM read of "SaveEEPROM", which run in the wait
// window. A failed command is shown in a message box and ends that button's action.
class CTestDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 9070;
    static constexpr int IDC_TEST = 1020, IDC_ATTEMPTS = 1138;
    static constexpr int IDC_RESELECT_4S = 1021, IDC_BOOT_4S = 1022;
    static constexpr int IDC_RESELECT = 1023, IDC_BOOT = 1024, IDC_UNLOAD = 1025, IDC_RESET_PROBE = 1026;
    static constexpr int IDC_TEST_UNIT_READY = 9, IDC_READY_TEXT = 1088;
    static constexpr int IDC_INQUIRY = 10, IDC_INQUIRY_TEXT = 1089;
    static constexpr int IDC_READ_BUFFER = 11, IDC_BYTES = 1161, IDC_BYTES_SPIN = 1162;
    static constexpr int IDC_READS = 1163, IDC_READS_SPIN = 1164;
    static constexpr int IDC_SCALE = 1313, IDC_SET_SCALE = 1311, IDC_ADJUST_SCALE = 1312;
    static constexpr int IDC_SERIAL = 1320, IDC_GET_SERIAL = 1319, IDC_SET_SERIAL = 1321;
    static constexpr int IDC_BLINK = 1165, IDC_DFD_WAVE = 1281;
    static constexpr int IDC_READ_EEPROM = 1317, IDC_SAVE_EEPROM = 1335, IDC_ERASE_EEPROM = 1336;
    static constexpr int IDC_TEMP_DESCRIPTOR = 12, IDC_REGIST_DATA = 13, IDC_CLOSE = 8;

    // The scanner's permitted factory scales: 32768 +/- 984.
    static constexpr long kScaleMin = 31784, kScaleMax = 33752;
    static constexpr long kMaxReadBytes = 2097152, kMaxReads = 10000;
    // Where the throughput measurement reads (the flash window).
    static constexpr std::uint32_t kReadBufferAddress = 0x10000000;
    // The scanner's working copy of the serial EEPROM, which "EraseEEPROM" fills with FFh.
    static constexpr std::uint32_t kEepromCopy = 0x30018DE8;
    static constexpr std::size_t kEepromCopySize = 256;
    static constexpr unsigned kMsgAttempt = 0x405;
    static constexpr int kTestAttempts = 10;
    static constexpr unsigned kTestSettleMs = 6000, kTestRetryMs = 1000, kRestartPauseMs = 4000;
    static constexpr std::uint32_t kWaveFunction = 0x80, kWaveParameter = 0xFF, kWaveBytes = 1024;

    explicit CTestDlg(ui::CDialog* parent = nullptr);

    // The serial EEPROM as last read (256 bytes once read).
    const std::vector<std::uint8_t>& EepromImage() const { return m_eeprom; }
    // The process-wide blink flag of the power LED.
    static bool BlinkFlag();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam wParam, ui::LParam lParam) override;

private:
    void RestartTest();
    void RestartWithPause(bool boot);
    void RestartWithPrompt(int id);
    void ResetAndProbe();
    void TestUnitReady();
    void Inquiry();
    void ReadBuffer();
    void SetScale();
    void AdjustScale();
    void ShowScannerScale(CScannerKorvo& scanner);
    void GetSerial();
    void SetSerial();
    void BlinkPowerLed();
    void SaveWave();
    void ReadEeprom();
    void SaveEeprom();
    void EraseEeprom();

    // Asks once per dialog before the first write of a kind; true when the write may go.
    bool ConfirmWrite(bool& confirmed, const std::string& what);
    void ShowNotBack();
    // Reads a typed number of 0 .. max; otherwise tells the user (naming the field) and
    // gives nothing.
    std::optional<unsigned long> TypedNumber(int id, unsigned long max, const char* field, const char* refusal);

    std::vector<std::uint8_t> m_eeprom;
    std::optional<std::uint16_t> m_lastScale;
    std::optional<std::string> m_lastSerial;
    bool m_scaleConfirmed = false;
    bool m_serialConfirmed = false;
    bool m_eraseConfirmed = false;
};
