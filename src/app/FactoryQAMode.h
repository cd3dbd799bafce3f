#pragma once

#include "cdb/ZamArchive.h"
#include "link/CmdError.h"
#include "platform/Clock.h"
#include "ui/Dialog.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CScannerKorvo;

// The factory role's screen (template 219), one per attached scanner: 1. the serial number,
// 2. the scale adjustment, 3. all adjustments, 4. the hand-over to a scanning application;
// the choice of those applications, the main dialog for repairs, and the scanner's keys and
// sensors shown live by a poll thread. Ends with kHandedOver after step 4 (the transport is
// closed then), IDCANCEL after "&9. Close" or Escape, IDOK on the framework's default Enter.
class CFactoryQAMode : public ui::CDialog {
public:
    static constexpr int kTemplateId = 219;
    static constexpr int kHandedOver = 4;
    static constexpr unsigned kMsgStatusWord = 0x8007;  // lParam: the status word
    static constexpr unsigned kMsgScannerLost = 0x8009; // the poll has ended on a lost scanner
    static constexpr unsigned kPollMs = 100;

    // Control ids.
    static constexpr int IDC_SCANNER_LINE = 10;
    static constexpr int IDC_STEP1 = 1169;
    static constexpr int IDC_SERIAL_PREFIX = 1334;
    static constexpr int IDC_SERIAL_TAIL = 1333;
    static constexpr int IDC_SET_SERIAL = 1170;
    static constexpr int IDC_SCALE_ADJUSTMENT = 1168;
    static constexpr int IDC_ALL_ADJUSTMENT = 1165;
    static constexpr int IDC_GO_TO_APPLICATION = 1166;
    static constexpr int IDC_SELECT_APP = 1167;
    static constexpr int IDC_REPAIR = 3;
    static constexpr int IDC_DONE_STEP1 = 1308;
    static constexpr int IDC_DONE_STEP2 = 1307;
    static constexpr int IDC_DONE_STEP3 = 1306;
    static constexpr int IDC_SENSOR_COMBO = 1343;
    static constexpr int kLabelOffset = 10000; // an indicator's caption: its id + this
    static constexpr int kIconId = 128;

    static constexpr const char* kSection = "FactoryQAMode";
    static constexpr const char* kAppKey = "Selected Application";
    static constexpr const char* kFactoryLogName = "MerixAdjustLog.log";

    // What the screen did to its unit, for the unit's line in "units.log".
    enum class StepResult { NotRun, OK, NG };
    struct UnitSteps {
        bool hasSerialAndScale = false; // group 2 and 3 models number and scale their units
        StepResult serial = StepResult::NotRun;
        StepResult scale = StepResult::NotRun;
        StepResult allAdjustment = StepResult::NotRun;
        StepResult handOver = StepResult::NotRun;
    };

    explicit CFactoryQAMode(ui::CDialog* parent = nullptr);
    // The settings file that gives the serial number prefixes; empty: the installation's.
    static void SetSettingsFile(std::filesystem::path file);
    ~CFactoryQAMode() override;

    const UnitSteps& Steps() const { return m_steps; }
    const std::string& Model() const { return m_model; }
    // The serial number last read from or written to the unit.
    const std::string& SerialNumber() const { return m_serial; }
    // The unit's line for "units.log" (ended by "\n"): date and time, role, model, serial
    // number, "<step>.result=OK|NG|none" for each step the model has, and the outcome, OK
    // only when every one of them is OK.
    std::string UnitLine(const platform::LocalTime& when, const std::string& roleWord) const;

    // The ISIS driver name of an inquiry text: its product identification (characters 8-23)
    // without blanks and "-", with ".pxn" appended; none for a text shorter than 24.
    static std::optional<std::string> IsisDriverName(const std::string& inquiryText);
    // The argument vector of an application: [path, "/ISISDriverName:<name>"] for a "Pellix3"
    // program when the inquiry text gives a name, else [path].
    static std::vector<std::string> ApplicationArguments(const std::string& path, const std::string& inquiryText);
    // The 16 serial number bytes: the prefix (at most 15 characters) directly followed by the
    // tail (at most 15 less the prefix's length), the rest zero.
    static std::array<std::uint8_t, 16> SerialBytes(const std::string& prefix, const std::string& tail);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    ui::LResult OnMessage(unsigned msg, ui::WParam wParam, ui::LParam lParam) override;
    void OnCancel() override;
    void OnDestroy() override;
    bool PreTranslateKey(ui::Key key, int focusId) override;

private:
    enum class Group { One, Two, Three, None };
    struct Indicator {
        int id;
        int bit;
        int active;
        int inactive;
    };

    CScannerKorvo& Scanner() const;
    std::vector<Indicator> Indicators() const;
    void ShowCommandError(const std::string& text);
    std::string ScannerLine(const std::string& serial) const;

    // The steps. Those that hold the step lock keep the poll's status reads out of their
    // commands.
    void SetSerial();
    void ScaleAdjustment();
    void AllAdjustment();
    bool RunAllAdjustment();
    void GoToApplication();
    void SelectApplications();
    void Repair();
    void CloseScreen();
    void WriteFactoryLog();
    bool FeedSensorCheck();

    // The step runner with the given flags (or worker); true when it ended with OK.
    struct RunnerJob {
        bool connectCheck2 = false;
        bool registration = false;
        bool counterClearing = false;
        bool scaleRate = false;
        bool extraPositioning = false;
        bool feedSensorAdjustment = false;
        int stepNumber = 0;
    };
    bool RunSteps(const RunnerJob& job);

    void BuildSensorCombo();
    void ShowSensorVersion();
    void OnSensorSelected();

    // The poll thread.
    void StartPoll();
    void StopPoll();
    void Poll();
    void SetIndicators(std::uint32_t word);
    void ScannerLost();

    Group m_group = Group::None;
    bool m_sensorCombo = false;
    std::string m_model;
    std::string m_serial;
    std::string m_prefix;
    UnitSteps m_steps;

    std::recursive_mutex m_stepLock;
    std::atomic<int> m_stepCounter{0};
    std::atomic<int> m_sequenceActive{0};
    std::array<CZamArchiveString, 3> m_applications;

    std::thread m_poll;
    std::mutex m_pollMutex;
    std::condition_variable m_pollWake;
    std::condition_variable m_pollStarted;
    bool m_pollStop = false;
    bool m_pollWaiting = false; // the poll has reached its first wait
    std::optional<CCmdError> m_loss; // under m_pollMutex
};
