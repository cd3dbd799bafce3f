/*
 * Runs the tool's main window on the application's single scanner object. OnInitDialog reveals
 * controls by role, model and firmware, and OnCommand routes clicks to service dialogs or to
 * adjustment steps. The steps hand their work to Runner(); one that does not complete throws a
 * user exception, which also ends a running AllAdjustment. m_sequence tells whether such a run is
 * active and m_step counts its numbered steps. Work that may change the counters or the serial
 * number is mostly followed by RefreshScannerInfo.
 */
#include "app/KorvoToolDlg.h"

#include "app/KorvoToolApp.h"
#include "adjustui/ScallingControlDialog.h"
#include "cdb/CommandSet.h"
#include "inspect/InspectionWizard.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "Scanner/ScannerModel.h"
#include "app/AboutDlg.h"
#include "app/ResourceStrings.h"
#include "app/SensorVersionCombo.h"
#include "presence/WaitDialog.h"
#include "firmware/FirmLoadDialog.h"
#include "app/base/AccessCodeTable.h"
#include "app/base/KeyFile.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "app/base/UserException.h"
#include "app/base/UserRole.h"
#include "cdb/ServiceData.h"
#include "link/CmdError.h"
#include "platform/Profile.h"
#include "service/CheckDeviceDlg.h"
#include "service/CountersDlg.h"
#include "service/HardwareDlg.h"
#include "service/DCONCheckDlg.h"
#include "service/TestDlg.h"
#include "tooldlg/ADConDlg.h"
#include "tooldlg/MoniSnsDlg.h"
#include "tooldlg/ScannerCfgDlg.h"
#include "tooldlg/TesselSettingDlg.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace {

// Lowest revision text that gives a group 2 model the sensor combo. Keep the two-digit form:
// compared by characters, "0.9" would sort after "0.10".
constexpr const char* kMinSensorComboFirmware = "0.08";

// The installation names the settings-file section that holds the sensor monitor's presets.
constexpr const char* kInstallationSection = "Installation";
constexpr const char* kSensorMonitorSectionEntry = "SensorMonitorSection";
constexpr const char* kDefaultSensorMonitorSection = "SensorMonitor";

bool IsRoleFactoryOrAdmin(UserRole r) { return r == kRoleFactory || r == kRoleAdmin; }

// Used when SetSensorMonitorPresets has given no section. The machine profile may name another
// one; its GetString call passes "SensorMonitor" as the default.
std::string DefaultSensorMonitorSection()
{
    platform::CMachineProfile machine(platform::CMachineProfile::DefaultFile());
    return machine.GetString(kInstallationSection, kSensorMonitorSectionEntry, kDefaultSensorMonitorSection);
}

// Step 3 gives "No.3" and a blank line, ready to stand before a message. The longest int needs 17
// bytes with the terminator, so the buffer does not cut it.
std::string StepPrefix(int step)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "No.%d\n\n", step);
    return buf;
}

} // namespace


CKorvoToolDlg::CKorvoToolDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

CKorvoToolDlg::~CKorvoToolDlg() = default;

// File and section are replaced together. Until this is called, StartSensorMonitor looks up the
// installation's own places, and it does so at the time of use.
void CKorvoToolDlg::SetSensorMonitorPresets(std::filesystem::path settingsFile, std::string section)
{
    m_presetFile = std::move(settingsFile);
    m_presetSection = std::move(section);
}

// Throws instead of returning null, so callers can use the reference without a test. The scanner
// is looked up again on each call and is not owned by the dialog.
CScannerKorvo& CKorvoToolDlg::Scanner() const
{
    CScannerKorvo* s = GetAppScanner();
    if (!s)
        throw std::logic_error("the main dialog needs the application's scanner");
    return *s;
}

// The adjustment steps reach the scanner work through here, so setting m_runner redirects them
// together; otherwise the dialog's own runner serves.
IAdjustmentRunner& CKorvoToolDlg::Runner()
{
    return m_runner ? *m_runner : m_defaultRunner;
}

void CKorvoToolDlg::ShowCommandError(const std::string& text)
{
    ui::MessageBox(this, text, "", ui::MB_OK | ui::MB_TOPMOST);
}

bool CKorvoToolDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The branches below only add controls and never hide one, so their effects sum up: a factory
    // user gets the shared factory and admin set plus the two counter buttons.
    const UserRole role = GetUserRole();
    const std::string model = Scanner().GetModelName();
    auto showEnable = [this](std::initializer_list<int> ids) {
        for (int id : ids) {
            ShowItem(id, true);
            EnableItem(id, true);
        }
    };

    if (IsRoleFactoryOrAdmin(role))
        showEnable({IDC_TEST, IDC_TEST_SCAN, IDC_ALL_ADJUSTMENT, IDC_CMOS_MONITOR, IDC_ADCON, IDC_HARDWARE,
                    IDC_INFRARED_LIGHT, IDC_LIGHT_ADJUSTMENT_PLATE, IDC_BOARD_CHECK});
    if (role == kRoleFactory)
        showEnable({IDC_CLEAR, IDC_INITIALIZE});
    if (role == kRoleSensorMonitor)
        showEnable({IDC_CMOS_MONITOR});
    if (scannermodel::IsModelGroup3(model)) {
        showEnable({IDC_MANUAL_ADJUST, IDC_DOCUMENT_SENSOR});
        if (role == kRoleAdmin)
            showEnable({IDC_SCALE_ADJUSTMENT});
    }
    if (scannermodel::IsModelGroup2(model)) {
        showEnable({IDC_MANUAL_ADJUST});
        // Depends on the numeric order of the UserRole values; reordering them changes who gets
        // this button. Group 3 above tests for the admin role alone.
        if (role >= kRoleInspection)
            showEnable({IDC_SCALE_ADJUSTMENT});
        // Byte-wise, as the revision texts compare ("0.10" is later than "0.08").
        if (Scanner().GetFirmwareRevision().compare(kMinSensorComboFirmware) >= 0) {
            // Must be set before ShowSensorVersion, which returns at once while the flag is false.
            // The list is likewise built before an entry is shown in it.
            m_sensorCombo = true;
            ShowItem(IDC_SENSOR_COMBO, true);
            // Other roles can read the sensor version here, but only an admin can change it.
            EnableItem(IDC_SENSOR_COMBO, role == kRoleAdmin);
            BuildSensorCombo();
            ShowSensorVersion();
        }
    }

    // Taken before LocaliseDialog runs, so this is the caption as it stood before localisation.
    m_title = Caption();
    ui::LocaliseDialog(*this);

    const std::optional<std::string> about = LoadResourceString(IDS_ABOUTBOX);
    AddSystemMenuItem(kSysCommandAbout, about ? LocalText(*about) : "Undefined String : IDS_ABOUTBOX");

    SetIcon(kIconId);
    SetAccelerator(ui::Key::F1, IDC_ALL_ADJUSTMENT);
    // While it is open, the main dialog owns the application's other windows.
    ui::CWindowManager::Get().SetMainWindow(this);
    RefreshScannerInfo();

    // Posted, not called: StartSensorMonitor opens a modal dialog, and a direct call would keep
    // OnInitDialog from returning until that dialog closed.
    if (role == kRoleSensorMonitor)
        PostMessage(kMsgSensorMonitorStart);
    return true;
}

// Gives up the main window place only if this dialog still holds it, so a window registered since
// then is left alone.
void CKorvoToolDlg::OnDestroy()
{
    auto& wm = ui::CWindowManager::Get();
    if (wm.MainWindow() == this)
        wm.SetMainWindow(nullptr);
}

void CKorvoToolDlg::BuildSensorCombo()
{
    sensorversion::Build(Item(IDC_SENSOR_COMBO),
                         {LocalText("Image sensor version unknown."), LocalText("Image sensor version 1."),
                          LocalText("Image sensor version 2.")});
}

// Rebuilds the counter and the scanner line. In boot mode the service page is not read, which
// leaves a count of 0 and no serial number, while the inquiry text is still shown.
void CKorvoToolDlg::RefreshScannerInfo()
{
    CScannerKorvo& scanner = Scanner();
    std::uint32_t count = 0;
    std::string serial;
    if (!scanner.IsBootMode()) {
        const bool read = IgnoreCmdError("refreshing the scanner information", [&] {
            CServiceData page;
            scanner.ReadServicePage(page);
            count = page.GetTotalCount();
            const std::string number = page.GetSerialNumber();
            if (!number.empty())
                serial = LocalText("Serial No : ") + number;
        });
        // A failure can come after count was already filled in; clearing both values keeps a
        // half-read page off the screen.
        if (!read) {
            count = 0;
            serial.clear();
        }
    }
    SetDlgItemInt(IDC_TOTAL_COUNT, static_cast<std::int32_t>(count));
    std::string line = scanner.GetInquiryText();
    if (!serial.empty())
        line += "        " + serial;
    SetDlgItemText(IDC_SCANNER_INFO, line);
}

void CKorvoToolDlg::ShowSensorVersion()
{
    if (!m_sensorCombo)
        return;
    sensorversion::Show(*this, IDC_SENSOR_COMBO, Scanner());
}

void CKorvoToolDlg::OnSensorSelected()
{
    if (!m_sensorCombo)
        return;
    sensorversion::Store(*this, IDC_SENSOR_COMBO, Scanner());
}

// The answer to the inquiry is not used. Its purpose is to bring up a command error early, and the
// wizard opens after the message all the same.
void CKorvoToolDlg::BoardCheck()
{
    CScannerKorvo& scanner = Scanner();
    CommandBlock inquiry = BuildCommand(CommandId::ReadVitalProductData, 48);
    if (const auto error = CatchCmdError([&] { scanner.Execute(inquiry); }))
        ui::MessageBox(this, error->GetMessageText(), "", ui::MB_OK | ui::MB_TOPMOST);
    InspectionWizardRun run;
    run.hasUltrasonicSensor = CKorvoToolApp::HasUltrasonicSensor(scanner.GetInquiryText());
    RunInspectionWizard(run);
}

// Lays the installation's six LED current presets over the scanner's adjustment data, writes them
// back and opens the sensor monitor. A command error is shown and the monitor stays closed.
void CKorvoToolDlg::StartSensorMonitor()
{
    CScannerKorvo& scanner = Scanner();
    try {
        // Has to come before the loop: the values read here are the defaults for entries the
        // presets lack.
        scanner.ReadAdjustData();
        const std::filesystem::path file = m_presetFile ? *m_presetFile : DefaultSettingsFile();
        const std::string section = m_presetSection ? *m_presetSection : DefaultSensorMonitorSection();
        // Read-only: the file belongs to the installation and is never rewritten or moved.
        platform::CMachineProfile presets(file);
        const char* keys[2][3] = {{"Front.Red", "Front.Green", "Front.Blue"}, {"Back.Red", "Back.Green", "Back.Blue"}};
        for (int side = 0; side < 2; ++side)
            for (int colour = 0; colour < 3; ++colour) {
                std::uint16_t& led = scanner.led[CSetting::kLedCurrent][side][colour];
                // With a current of 300 and no entry, value is 300 and nothing changes. An entry
                // of 70000 exceeds 65535, so it is logged and skipped, and 300 stays.
                const int value = presets.GetInt(section, keys[side][colour], led);
                // Only a value the page can carry goes to the scanner.
                if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) {
                    LogPrintf("Sensor monitor preset %s=%d is out of range; %u kept\n", keys[side][colour], value,
                              static_cast<unsigned>(led));
                    continue;
                }
                led = static_cast<std::uint16_t>(value);
            }
        scanner.WriteAdjustData();
    } catch (const CCmdError& e) {
        ShowCommandError(e.GetMessageText());
        return;
    }
    // Goes through the same command path as a click on the button, so the monitor is opened in one
    // place, OnCommand.
    Dispatch(IDC_CMOS_MONITOR, ui::BN_CLICKED);
}

ui::LResult CKorvoToolDlg::OnMessage(unsigned msg, ui::WParam, ui::LParam)
{
    if (msg == kMsgSensorMonitorStart)
        StartSensorMonitor();
    return 0;
}

// Saves the parameters before the dialog ends. The scanner is not closed here; the application's
// RunCycle does that once the dialog has returned.
void CKorvoToolDlg::Close()
{
    Scanner().SaveParameters();
    EndDialog(ui::IDCANCEL);
}

bool CKorvoToolDlg::PreTranslateKey(ui::Key key, int)
{
    // Enter would end the tool through the dialog's default button, past "&Close".
    return key == ui::Key::Enter;
}

void CKorvoToolDlg::OnSysCommand(int commandId)
{
    // Accepts the About id and the 15 values above it, because Windows uses the low four bits of a
    // system command id for itself.
    if (commandId - kSysCommandAbout >= 0 && commandId - kSysCommandAbout <= 15) {
        CAboutDlg about(this);
        about.DoModal();
    }
}

// Returns true for a command handled here and false for the rest. The combo and the F1 accelerator
// are tested first because their codes are not BN_CLICKED and would be turned away by the general
// test below.
bool CKorvoToolDlg::OnCommand(int id, int code)
{
    if (id == IDC_SENSOR_COMBO) {
        if (code == ui::CBN_SELENDOK)
            OnSensorSelected();
        // Other combo notifications count as handled too, though only a completed selection is
        // stored.
        return true;
    }
    if (id == IDC_ALL_ADJUSTMENT && code == ui::ACCEL_COMMAND) {
        AllAdjustment();
        return true;
    }
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case IDC_ALL_ADJUSTMENT:
        AllAdjustment();
        return true;
    case IDC_REGIST_ADJUSTMENT:
        RegistrationStep();
        return true;
    case IDC_LIGHT_ADJUSTMENT:
        LightAdjustmentStep(0);
        return true;
    case IDC_LIGHT_ADJUSTMENT_PLATE:
        LightAdjustmentStep(1);
        return true;
    case IDC_DOCUMENT_SENSOR:
        DocumentSensorStep();
        return true;
    case IDC_SCALE_ADJUSTMENT:
        ScaleRateStep();
        return true;
    case IDC_INITIALIZE:
        InitializeCounters();
        return true;
    case IDC_CLEAR:
        ClearCounters();
        return true;
    case IDC_COUNTER: {
        CCountersDlg counters(this);
        counters.DoModal();
        RefreshScannerInfo();
        return true;
    }
    case IDC_CHECK_DEVICE: {
        CCheckDeviceDlg check(this);
        check.DoModal();
        // The serial number may have been set there; the scanner line shows it.
        RefreshScannerInfo();
        return true;
    }
    case IDC_FIRM_LOAD: {
        CFirmLoadDialog load(this);
        load.DoModal();
        // A scanner left in its boot program has no counters to show.
        RefreshScannerInfo();
        return true;
    }
    case IDC_HARDWARE: {
        CHardwareDlg hardware(this);
        hardware.DoModal();
        return true;
    }
    case IDC_CMOS_MONITOR: {
        CMoniSnsDlg monitor(this);
        monitor.DoModal();
        return true;
    }
    case IDC_DCON_CHECK: {
        CDCONCheckDlg check(this);
        check.DoModal();
        return true;
    }
    case IDC_ADCON: {
        CADConDlg monitor(this);
        monitor.DoModal();
        return true;
    }
    case IDC_INFRARED_LIGHT: {
        CScannerCfgDlg config(this);
        config.DoModal();
        return true;
    }
    case IDC_TEST_SCAN: {
        CTesselSettingDlg settings(this);
        settings.DoModal();
        return true;
    }
    case IDC_ABOUT: {
        CAboutDlg about(this);
        about.DoModal();
        return true;
    }
    case IDC_CLOSE:
        Close();
        return true;
    case IDC_BOARD_CHECK:
        BoardCheck();
        return true;
    case IDC_MANUAL_ADJUST: {
        CScallingControlDialog scaling(this);
        scaling.DoModal();
        return true;
    }
    case IDC_TEST: {
        CTestDlg test(this);
        test.DoModal();
        // A restart or a new serial number changes what the scanner line shows.
        RefreshScannerInfo();
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Adjustment steps

int CKorvoToolDlg::DisplayedStep() const
{
    // Gives 0 outside AllAdjustment. A step started from its own button still raises m_step, but
    // its job carries no number.
    return m_sequence.load() != 0 ? m_step.load() : 0;
}

// Runs the steps in fixed order. Registration is number 1 and light adjustment number 2; the
// document sensor step does not count, so the factory's counter clearing still carries 2.
void CKorvoToolDlg::AllAdjustment()
{
    // Raised before the first step, since DisplayedStep and LightAdjustmentStep read it to decide
    // whether to show a number.
    ++m_sequence;
    m_step = 0;
    // The counter drops again however the sequence ends (a step that did not complete
    // throws the silent user-abort through here).
    struct SequenceGuard {
        std::atomic<int>& counter;
        ~SequenceGuard() { --counter; }
    } guard{m_sequence};

    RegistrationStep();
    LightAdjustmentStep(0);
    if (!scannermodel::IsModelGroup1(Scanner().GetModelName()))
        DocumentSensorStep();
    const UserRole role = GetUserRole();
    // Comes last on purpose of order: a step that failed has thrown past this point, so the
    // counters of an unfinished unit are not cleared.
    if (role == kRoleFactory) {
        AdjustmentJob job;
        job.counterClearing = true;
        job.stepNumber = DisplayedStep();
        Runner().RunSteps(*this, job);
    }
    RefreshScannerInfo();
    if (role == kRoleService)
        ui::MessageBox(this, LocalText("Completed"), ui::ApplicationName(), ui::MB_OK);
}

// The step is counted before the job reads its number. A result other than IDOK throws, which
// skips the refresh here and the remaining steps of a sequence.
void CKorvoToolDlg::RegistrationStep()
{
    ++m_step;
    AdjustmentJob job;
    job.connectionCheck = true;
    job.registration = true;
    job.stepNumber = DisplayedStep();
    if (Runner().RunSteps(*this, job) != ui::IDOK)
        AfxThrowUserException();
    RefreshScannerInfo();
}

// Mode 0 counts as a step and shows a wait text, headed "No.2" within AllAdjustment. Mode 1, from
// the plate button, leaves m_step alone and passes an empty text.
void CKorvoToolDlg::LightAdjustmentStep(int mode)
{
    std::string text;
    if (mode == 0) {
        ++m_step;
        if (m_sequence.load() != 0)
            text = StepPrefix(m_step.load());
        text += LocalText("Wait!\nA minute to complete for Light Adjustment.");
    }
    if (!Runner().RunLightAdjustment(*this, mode, text))
        AfxThrowUserException();
    // The coefficient write-back leaves the scanner in its boot program, in either mode: it
    // is restarted, and without it back nothing that follows can work, so the sequence ends
    // here too.
    if (!Runner().WaitForScannerReturn(*this, LocalText("Wait!\nA little more.")))
        AfxThrowUserException();
}

// Neither raises m_step nor sets a step number in the job, so the numbering of a sequence passes
// over it.
void CKorvoToolDlg::DocumentSensorStep()
{
    AdjustmentJob job;
    job.documentSensor = true;
    if (Runner().RunSteps(*this, job) != ui::IDOK)
        AfxThrowUserException();
    RefreshScannerInfo();
}

// Runs from its own button and is not part of AllAdjustment. A model found in group 3 gets that
// group's text, even if group 2 would match as well.
void CKorvoToolDlg::ScaleRateStep()
{
    const std::string model = Scanner().GetModelName();
    std::string text;
    if (scannermodel::IsModelGroup3(model))
        text = LocalText("Set U turn pass and separate mode on scanner, before you start adjustment.");
    else if (scannermodel::IsModelGroup2(model))
        text = LocalText("Set separation-mode on, before you start adjustment.");
    // Declining here is an ordinary return, not an abort: m_step has not been raised and no
    // exception is thrown.
    if (ui::MessageBox(this, text, LocalText("Scale adjustment"), ui::MB_OKCANCEL) != ui::IDOK)
        return;
    ++m_step;
    AdjustmentJob job;
    job.scaleRate = true;
    job.stepNumber = DisplayedStep();
    if (Runner().RunSteps(*this, job) != ui::IDOK)
        AfxThrowUserException();
    RefreshScannerInfo();
}

// ---------------------------------------------------------------------------------------
// Counters

void CKorvoToolDlg::ClearCounters()
{
    // Calls the scanner's ResetCounters alone; the scanner's method named ClearCounters is used by
    // InitializeCounters. The reference captured below stays valid, as the application owns the
    // scanner.
    CScannerKorvo& scanner = Scanner();
    CWaitDialog wait(this);
    // A failure is shown by the wait dialog and leaves the counters as they were; the
    // refresh shows them.
    wait.RunWork([&scanner] {
        scanner.ResetCounters();
        return 0;
    });
    RefreshScannerInfo();
}

void CKorvoToolDlg::InitializeCounters()
{
    CScannerKorvo& scanner = Scanner();
    // Both calls share one try block: if ClearCounters fails, ResetCounters is not sent. The
    // refresh after it runs in either case and shows what the scanner now holds.
    try {
        scanner.ClearCounters();
        scanner.ResetCounters();
    } catch (const CCmdError& e) {
        ShowCommandError(e.GetMessageText());
    }
    RefreshScannerInfo();
}
