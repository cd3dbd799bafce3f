/*
 * Runs the factory sequence for one scanner: the dialog thread carries out the steps as modal
 * runs, while a poll thread reads the key and sensor status between them. The recursive step lock
 * separates the two, and the poll skips a pass whenever a step holds it. The poll reaches the
 * controls only through posted messages; its stop flag, first-wait flag and stored loss are
 * guarded by the poll mutex. Step results collect in m_steps, from which the unit's record line is
 * built. The poll has to be stopped before the scanner is closed or the dialog goes away.
 */
#include "app/FactoryQAMode.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "Scanner/ScannerModel.h"
#include "adjustui/AdjustmentDlg.h"
#include "app/KorvoToolDlg.h"
#include "app/SensorVersionCombo.h"
#include "app/base/KeyFile.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "cdb/ServiceData.h"
#include "inspect/PspSensorCheckDlg.h"
#include "inspect/UnitRecord.h"
#include "platform/Profile.h"
#include "platform/RunProgram.h"
#include "platform/UserDataFolder.h"
#include "platform/WriteFile.h"
#include "presence/WaitDeviceArrival.h"
#include "presence/WaitDialog.h"
#include "tooldlg/ADConPoll.h"
#include "ui/FileDialog.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace {

constexpr const char* kSerialSection = "Serial Number";
constexpr std::size_t kMaxPrefix = 63;
constexpr std::size_t kSerialChars = 15;
constexpr int kFeedSensorMinimum = 1900;
constexpr std::uint8_t kFeedPaperDetectLimit = 80;
constexpr const char* kApplicationText = "Runnning the Application";

std::mutex g_settingsMutex;
std::filesystem::path g_settingsFile;

// Returns a copy made under the mutex, so a later SetSettingsFile cannot change the path while a
// caller uses it. An empty override selects the default file.
std::filesystem::path SettingsFile()
{
    std::lock_guard lk(g_settingsMutex);
    return g_settingsFile.empty() ? DefaultSettingsFile() : g_settingsFile;
}

// The format must consume exactly one int. Text beyond 127 characters is cut off, and the result
// is still terminated.
std::string Printf(const char* format, int value)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string Upper(std::string s)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

const char* ResultText(CFactoryQAMode::StepResult r)
{
    switch (r) {
    case CFactoryQAMode::StepResult::OK:
        return "OK";
    case CFactoryQAMode::StepResult::NG:
        return "NG";
    default:
        return "none";
    }
}

} // namespace

CFactoryQAMode::CFactoryQAMode(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

void CFactoryQAMode::SetSettingsFile(std::filesystem::path file)
{
    std::lock_guard lk(g_settingsMutex);
    g_settingsFile = std::move(file);
}

CFactoryQAMode::~CFactoryQAMode()
{
    // Destroying a joinable std::thread terminates the program, so the poll is joined here as well
    // as in OnDestroy. StopPoll does nothing more once the thread has been joined.
    StopPoll();
}

// A missing scanner is a programming error here and throws std::logic_error, which the handlers
// for CCmdError do not catch.
CScannerKorvo& CFactoryQAMode::Scanner() const
{
    CScannerKorvo* s = GetAppScanner();
    if (!s)
        throw std::logic_error("the factory screen needs the application's scanner");
    return *s;
}

void CFactoryQAMode::ShowCommandError(const std::string& text)
{
    ui::MessageBox(this, text, "", ui::MB_OK | ui::MB_TOPMOST);
}

std::string CFactoryQAMode::ScannerLine(const std::string& serial) const
{
    return Scanner().GetInquiryText() + "\t" + serial;
}

// ---------------------------------------------------------------------------------------
// Pure helpers

std::optional<std::string> CFactoryQAMode::IsisDriverName(const std::string& inquiryText)
{
    LogPrintf("GetISISDriverName Inqury = %s\n", inquiryText.c_str());
    // Characters 8 to 23 are needed, so 24 is the shortest usable length. A product field of
    // "QF-7410A" padded with blanks gives "QF7410A.pxn".
    if (inquiryText.size() < 24)
        return std::nullopt;
    std::string name;
    for (char c : inquiryText.substr(8, 16))
        if (c != ' ' && c != '-')
            name += c;
    return name + ".pxn";
}

std::vector<std::string> CFactoryQAMode::ApplicationArguments(const std::string& path, const std::string& inquiryText)
{
    LogPrintf("IsPellix(%s)\n", path.c_str());
    static const std::string kPellix = "PELLIX3";
    // Only the end of the path is compared, without regard to case, so "/opt/Pellix3" matches. The
    // length test comes first because the subtraction would wrap around for a path shorter than
    // the word.
    const bool pellix = path.size() >= kPellix.size() && Upper(path.substr(path.size() - kPellix.size())) == kPellix;
    if (pellix) {
        if (const auto name = IsisDriverName(inquiryText)) {
            LogPrintf("GetISISDriverName = %s\n", name->c_str());
            return {path, "/ISISDriverName:" + *name};
        }
    }
    LogPrintf("Isn't pellix || GetISISDriverName returned false\n");
    return {path};
}

std::array<std::uint8_t, 16> CFactoryQAMode::SerialBytes(const std::string& prefix, const std::string& tail)
{
    std::array<std::uint8_t, 16> bytes{};
    // The head is cut to 15 characters first, so the subtraction for the tail cannot go below
    // zero. With the prefix "QLN3", 11 characters of the tail fit. At most 15 bytes are filled, so
    // the last one stays zero and ends the text; SetSerial relies on that when it searches for the
    // zero.
    const std::string head = prefix.substr(0, kSerialChars);
    const std::string rest = tail.substr(0, kSerialChars - head.size());
    const std::string all = head + rest;
    std::copy(all.begin(), all.end(), bytes.begin());
    return bytes;
}

// A step that was not run is written as "none" and makes the outcome NG, just as a failed one
// does. A model without steps 1 and 2 that passed all adjustments but was not handed over ends
// with "All Adjustment.result=OK", "Go to Application.result=none" and "NG". Steps the model lacks
// are left out and do not count against it.
std::string CFactoryQAMode::UnitLine(const platform::LocalTime& when, const std::string& roleWord) const
{
    std::vector<std::pair<const char*, StepResult>> steps;
    if (m_steps.hasSerialAndScale) {
        steps.emplace_back("Serial Number", m_steps.serial);
        steps.emplace_back("Scale Adjustment", m_steps.scale);
    }
    steps.emplace_back("All Adjustment", m_steps.allAdjustment);
    steps.emplace_back("Go to Application", m_steps.handOver);
    std::string line = UnitRecordHead(when, roleWord, m_model, m_serial);
    bool passed = true;
    for (const auto& [name, result] : steps) {
        line += std::string("\t") + name + ".result=" + ResultText(result);
        passed = passed && result == StepResult::OK;
    }
    return line + "\t" + (passed ? "OK" : "NG") + "\n";
}

// ---------------------------------------------------------------------------------------
// Initialisation

std::vector<CFactoryQAMode::Indicator> CFactoryQAMode::Indicators() const
{
    // Each entry holds the control id, the bit in the status word, and the pictures for a set and
    // a clear bit. The same control can follow another bit in another group: 1021 uses bit 31 in
    // group three but bit 30 in group two. The last three entries apply to every group, including
    // None.
    std::vector<Indicator> list;
    switch (m_group) {
    case Group::Three:
        list = {{1021, 31, 137, 138}, {1320, 10, 224, 223}};
        break;
    case Group::Two:
        list = {{1022, 31, 158, 157}, {1021, 30, 137, 138}, {1321, 29, 225, 226}};
        break;
    case Group::One:
        list = {{1250, 31, 212, 213}, {1251, 30, 214, 215}, {1192, 29, 216, 211}};
        break;
    case Group::None:
        break;
    }
    list.insert(list.end(), {{1023, 26, 142, 141}, {1024, 25, 144, 139}, {1025, 24, 143, 140}});
    return list;
}

bool CFactoryQAMode::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(kIconId);
    // Slot 0 uses the bare key and the others add their number: "Selected Application", "Selected
    // Application1", "Selected Application2".
    for (int slot = 0; slot < 3; ++slot)
        LoadString(m_applications[static_cast<std::size_t>(slot)], kSection,
                   slot == 0 ? std::string(kAppKey) : kAppKey + std::to_string(slot), "");

    CScannerKorvo& scanner = Scanner();
    m_model = scanner.GetModelName();
    // The groups are tested in the order three, two, one, and the first match wins. A model in
    // none of them keeps only the common indicators and has no serial number or scale step.
    m_group = scannermodel::IsModelGroup3(m_model)   ? Group::Three
              : scannermodel::IsModelGroup2(m_model) ? Group::Two
              : scannermodel::IsModelGroup1(m_model) ? Group::One
                                                     : Group::None;
    // Items without a caption control at id + kLabelOffset are accepted, hence the null test.
    auto show = [this](std::initializer_list<int> ids) {
        for (int id : ids) {
            ShowItem(id, true);
            EnableItem(id, true);
            if (ui::CControl* label = FindControl(id + kLabelOffset))
                label->Show(true);
        }
    };
    switch (m_group) {
    case Group::Three:
        show({1021, 1320, IDC_STEP1, IDC_SERIAL_PREFIX, IDC_SERIAL_TAIL, IDC_SET_SERIAL});
        break;
    case Group::Two:
        show({1021, 1022, 1321, 1024, IDC_STEP1, IDC_SERIAL_PREFIX, IDC_SERIAL_TAIL, IDC_SET_SERIAL});
        // Byte-wise, as the revision texts compare.
        m_sensorCombo = scanner.GetFirmwareRevision().compare(sensorversion::kMinFirmware) >= 0;
        if (m_sensorCombo)
            show({IDC_SENSOR_COMBO});
        break;
    case Group::One:
        show({1250, 1251, 1192});
        ShowItem(IDC_SCALE_ADJUSTMENT, false);
        EnableItem(IDC_SCALE_ADJUSTMENT, false);
        break;
    case Group::None:
        break;
    }
    m_steps.hasSerialAndScale = m_group == Group::Three || m_group == Group::Two;

    std::string shownSerial;
    if (m_steps.hasSerialAndScale) {
        m_prefix = m_group == Group::Three ? "MRX" : "QLN3";
        platform::CMachineProfile settings(SettingsFile());
        // The group's prefix is only the fallback; an entry under the model's name in the settings
        // file replaces it. The result is cut to 63 characters.
        m_prefix = settings.GetString(kSerialSection, m_model, m_prefix).substr(0, kMaxPrefix);
        SetDlgItemText(IDC_SERIAL_PREFIX, m_prefix);
        // If the read fails, shownSerial stays empty and the scanner line below shows the inquiry
        // text with no number after it.
        IgnoreCmdError("reading the serial number for the factory screen", [&] {
            CServiceData page;
            scanner.ReadServicePage(page);
            m_serial = shownSerial = page.GetSerialNumber();
            // The prefix is removed by its length, without comparing the text: "QLN3000123" with
            // the prefix "QLN3" leaves "000123". The min keeps substr from throwing when the
            // serial number is shorter than the prefix, and the tail is then empty.
            SetDlgItemText(IDC_SERIAL_TAIL, m_serial.substr(std::min(m_prefix.size(), m_serial.size())));
        });
        if (m_sensorCombo) {
            sensorversion::Build(Item(IDC_SENSOR_COMBO), {"sensor", "sensor", "sensor"});
            ShowSensorVersion();
        }
    } else {
        // Not shown for these models, but the unit's record names it.
        IgnoreCmdError("reading the serial number for the unit record",
                       [&] { m_serial = scanner.GetSerialNumber(); });
    }
    SetDlgItemText(IDC_SCANNER_LINE, ScannerLine(shownSerial));
    ui::LocaliseDialog(*this);
    // Started last, because the reads above talk to the scanner without the step lock and would
    // otherwise mix with the poll's status reads.
    StartPoll();
    return true;
}

// ---------------------------------------------------------------------------------------
// Commands

bool CFactoryQAMode::OnCommand(int id, int code)
{
    // The combo box is handled before the click test because its notifications carry other codes.
    // Those other than CBN_SELENDOK are reported as handled without any action.
    if (id == IDC_SENSOR_COMBO) {
        if (code == ui::CBN_SELENDOK)
            OnSensorSelected();
        return true;
    }
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case IDC_STEP1:
        SetFocusTo(IDC_SERIAL_TAIL);
        return true;
    case IDC_SET_SERIAL:
        SetSerial();
        return true;
    case IDC_SCALE_ADJUSTMENT:
        ScaleAdjustment();
        return true;
    case IDC_ALL_ADJUSTMENT:
        AllAdjustment();
        return true;
    case IDC_GO_TO_APPLICATION:
        GoToApplication();
        return true;
    case IDC_SELECT_APP:
        SelectApplications();
        return true;
    case IDC_REPAIR:
        Repair();
        return true;
    default:
        return false;
    }
}

bool CFactoryQAMode::PreTranslateKey(ui::Key key, int focusId)
{
    // Enter in the serial number's tail sets it, as "&Set." does.
    if (key == ui::Key::Enter && focusId == IDC_SERIAL_TAIL && m_steps.hasSerialAndScale) {
        SetSerial();
        return true;
    }
    return false;
}

void CFactoryQAMode::OnCancel()
{
    CloseScreen();
}

void CFactoryQAMode::CloseScreen()
{
    // A command error while zeroing the counters does not keep the screen open; EndDialog still
    // follows.
    IgnoreCmdError("zeroing the counters as the factory screen closes", [&] { Scanner().ResetCounters(); });
    EndDialog(ui::IDCANCEL);
}

void CFactoryQAMode::OnDestroy()
{
    StopPoll();
}

// Step 1.
void CFactoryQAMode::SetSerial()
{
    // Held until the method returns, so the poll cannot put a status read beside the write. On
    // failure m_serial keeps the number known before, and the unit's record goes on naming that
    // one.
    std::lock_guard step(m_stepLock);
    const auto bytes = SerialBytes(GetDlgItemText(IDC_SERIAL_PREFIX), GetDlgItemText(IDC_SERIAL_TAIL));
    std::uint8_t raw[16];
    std::copy(bytes.begin(), bytes.end(), raw);
    try {
        Scanner().SetSerialNumber(raw);
    } catch (const CCmdError& e) {
        m_steps.serial = StepResult::NG;
        ShowCommandError(e.GetMessageText());
        return;
    }
    // Takes the text up to the first zero byte, so the stored number is what was sent, after any
    // shortening, and not what was typed.
    m_serial.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    m_steps.serial = StepResult::OK;
    SetDlgItemText(IDC_SCANNER_LINE, ScannerLine(m_serial));
    ShowItem(IDC_DONE_STEP1, true);
    SetFocusTo(IDC_SCALE_ADJUSTMENT);
}

// Each call builds a fresh runner, so no flag carries over from one job to the next. The call
// blocks until the modal runner ends, and anything but IDOK counts as failure. For the feed sensor
// job the runner gets a worker function in addition to its flags.
bool CFactoryQAMode::RunSteps(const RunnerJob& job)
{
    CAdjustmentDlg runner(this);
    runner.m_owner = this;
    runner.m_connectCheck2 = job.connectCheck2;
    runner.m_registration = job.registration;
    runner.m_counterClearing = job.counterClearing;
    runner.m_scaleRate = job.scaleRate;
    runner.m_extraPositioning = job.extraPositioning;
    runner.m_stepNumber = job.stepNumber;
    if (job.feedSensorAdjustment) {
        CScannerKorvo* scanner = &Scanner();
        runner.m_worker = [scanner](ui::CDialog*) {
            scanner->FeedSensorAdjustment();
            return 0;
        };
    }
    return runner.DoModal() == ui::IDOK;
}

// Step 2.
void CFactoryQAMode::ScaleAdjustment()
{
    if (!m_steps.hasSerialAndScale)
        return;
    std::lock_guard step(m_stepLock);
    m_stepCounter = 1;
    RunnerJob job;
    job.connectCheck2 = true;
    job.scaleRate = true;
    job.extraPositioning = true;
    // The step number is passed on only while the all-adjustments sequence is active; when the
    // step is started on its own the runner gets 0.
    job.stepNumber = m_sequenceActive.load() != 0 ? 1 : 0;
    if (!RunSteps(job)) {
        // The runner has shown what failed.
        m_steps.scale = StepResult::NG;
        return;
    }
    // The step has already succeeded at this point; a log that cannot be written leaves its result
    // at OK.
    WriteFactoryLog();
    m_steps.scale = StepResult::OK;
    ShowItem(IDC_DONE_STEP2, true);
}

void CFactoryQAMode::WriteFactoryLog()
{
    // The switch is kept in the section named by the screen's caption as it stands now.
    if (platform::AppProfile().GetInt(Caption(), "NoFactoryLog", 0) != 0)
        return;
    const auto folder = platform::UserDataFolder();
    if (folder.empty()) {
        LogPrintf("%s is not written: no data folder\n", kFactoryLogName);
        return;
    }
    // What was read before a command failed is still written, as far as it got.
    std::string text;
    IgnoreCmdError("writing the factory adjustment log", [&] {
        CServiceData page;
        Scanner().ReadServicePage(page);
        text = page.GetSerialNumber();
        const std::uint16_t scale = Scanner().GetFactoryScale();
        char percent[64];
        // The scale is a fixed-point factor in which 32768 means 1.0, logged as the deviation in
        // percent: 32768 gives 0.000000 and 33096 gives 1.000977.
        std::snprintf(percent, sizeof percent, "\t%f\n", (scale / 32768.0 - 1.0) * 100.0);
        text += percent;
    });
    // Nothing was read, so no line is added.
    if (text.empty())
        return;
    const auto file = folder / kFactoryLogName;
    if (const auto r = platform::AppendToFileSynced(file, text); !r.Ok())
        LogPrintf("The factory adjustment log is not written: %s\n", r.Text(file).c_str());
}

// Step 3.
void CFactoryQAMode::AllAdjustment()
{
    std::lock_guard step(m_stepLock);
    ++m_sequenceActive;
    m_stepCounter = 0;
    // However the sequence ends, it is no longer active afterwards.
    struct SequenceGuard {
        std::atomic<int>& counter;
        ~SequenceGuard() { --counter; }
    } guard{m_sequenceActive};
    m_steps.allAdjustment = RunAllAdjustment() ? StepResult::OK : StepResult::NG;
}

// Runs the stages in a fixed order. A failure in registration, in the light adjustment or in the
// wait for the scanner's return ends the sequence at once. Later failures only make the result
// false, so the done mark for step 3 can appear although the step is recorded as NG.
bool CFactoryQAMode::RunAllAdjustment()
{
    // Step A: connection check and registration.
    RunnerJob a;
    a.connectCheck2 = true;
    a.registration = true;
    // AllAdjustment has set the counter to 0, so this run is number 1 and the light adjustment
    // below is number 2. The later runs keep the default 0.
    a.stepNumber = ++m_stepCounter;
    if (!RunSteps(a))
        return false;

    // Step B: the light adjustment on a fed sheet; the scanner restarts afterwards.
    const int b = ++m_stepCounter;
    CWaitDialog light(this);
    light.SetWaitText(Printf("No.%d\n\n", b) + LocalText("Wait!\nA minute to complete for Light Adjustment."), false);
    CScannerKorvo* scanner = &Scanner();
    // A negative result from the adjustment means failure. The work gets the scanner as a pointer
    // captured by value.
    if (light.RunWork([scanner] { return scanner->DokotaiAdjustment(0); }) < 0)
        return false;
    CWaitDeviceArrival back(this, CWaitDeviceArrival::kResetMode);
    back.SetText(LocalText("Wait!\nA little more."));
    // Without the scanner back nothing that follows can work.
    if (back.DoModal() != ui::IDOK)
        return false;

    // The results of these two runs do not stop the sequence; they count for the unit.
    bool clean = true;
    if (!scannermodel::IsModelGroup1(m_model)) {
        RunnerJob c;
        c.feedSensorAdjustment = true;
        // RunSteps stands on the left of && so that it runs even when clean is already false.
        // Swapping the operands would skip the remaining runs after the first failure. The two
        // lines below follow the same rule.
        clean = RunSteps(c) && clean;
    }
    RunnerJob clearing;
    clearing.counterClearing = true;
    clean = RunSteps(clearing) && clean;
    if (m_group == Group::Three)
        clean = FeedSensorCheck() && clean;
    ShowItem(IDC_DONE_STEP3, true);
    return clean;
}

// Makes two independent checks and shows a message for each one that fails, so both can appear for
// one unit. A command error on the way also fails the check, even if no limit was broken.
bool CFactoryQAMode::FeedSensorCheck()
{
    bool passed = true;
    const bool read = IgnoreCmdError("checking the feed sensor", [&] {
        CMsgBuffer status;
        Scanner().ReadSensorStatus(status);
        // The size is tested before byte 3 is read. An answer shorter than 16 bytes skips this
        // check, but the reference value is still tested. A reading of 79 passes and 80 fails.
        if (status.GetSize() >= 16 && status[3] >= kFeedPaperDetectLimit) {
            ui::MessageBox(this, "Error Feed unit paper detect sensor.", ui::ApplicationName(), ui::MB_OK);
            passed = false;
        }
        const int value = Scanner().GetFeedSensorValue();
        LogPrintf("CheckSensorStatus CurrentReferenceValue %d\n", value);
        // The limit itself passes: 1900 is accepted and 1899 is reported.
        if (value < kFeedSensorMinimum) {
            ui::MessageBox(this, Printf("Error Feed Sensor Current Initial Value:%d", value), ui::ApplicationName(),
                           ui::MB_OK);
            passed = false;
        }
    });
    return read && passed;
}

// Step 4.
void CFactoryQAMode::GoToApplication()
{
    CScannerKorvo& scanner = Scanner();
    IgnoreCmdError("zeroing the counters before the hand-over", [&] { scanner.ResetCounters(); });
    // The poll is joined before the transport closes; a status read still under way would
    // otherwise meet a closed scanner. The counters are zeroed and the event records flushed while
    // the link is still open.
    StopPoll();
    scanner.FlushEventRecords();
    scanner.Close();

    const std::string inquiry = scanner.GetInquiryText();
    // An inquiry text containing "7010" selects the second application; any other scanner gets the
    // first.
    const int slot = inquiry.find("7010") != std::string::npos ? 1 : 0;
    const std::string path = m_applications[static_cast<std::size_t>(slot)].Get();
    platform::ProgramRun run;
    CWaitDialog wait(this);
    wait.SetWaitText(kApplicationText, false);
    // The lambda works on locals by reference, which is valid because RunWork's result, run, is
    // read only after the call has returned.
    wait.RunWork([&] {
        // The driver lets go of the closed scanner before the application opens it.
        platform::GetClock().SleepFor(std::chrono::milliseconds(100));
        LogPrintf("iIndex = %d\n", slot);
        run = platform::RunProgramAndWait(ApplicationArguments(path, inquiry));
        return 0;
    });
    // The application paths are stored only after a program has really started, so a wrong choice
    // does not replace the stored ones. A failed store is logged and leaves the step at OK.
    if (run.started) {
        LogPrintf("%s\n", run.Text(path).c_str());
        for (const auto& application : m_applications)
            if (!SaveString(application))
                LogPrintf("The factory screen's applications could not be stored in the profile\n");
        m_steps.handOver = StepResult::OK;
    } else {
        LogPrintf("Cannot start process: %s\n", run.Text(path).c_str());
        m_steps.handOver = StepResult::NG;
    }
    // Also reached when the program did not start, because the scanner is closed by now and the
    // screen cannot go on. The caller tells the two cases apart by Steps().handOver.
    EndDialog(kHandedOver);
}

void CFactoryQAMode::SelectApplications()
{
    static const char* const kModels[] = {"QF-7410A", "QF-7010A", "QF-M850"};
    char filter[128];
    std::snprintf(filter, sizeof filter, "%s File(*.%s)|*.%s|All Files(*.*)|*.*||", "exe", "exe", "exe");
    for (std::size_t slot = 0; slot < 3; ++slot) {
        char title[256];
        std::snprintf(title, sizeof title, "%sで起動するアプリケーションを選んでください。", kModels[slot]);
        // No default extension: a Linux program has none, and its path is kept whole.
        ui::CFileDialog dlg(true, "", "", filter, title);
        // Cancelling a dialog ends the selection without the hand-over. Paths chosen in the
        // earlier dialogs stay in m_applications for this screen, but are not stored.
        if (dlg.DoModal() != ui::IDOK)
            return;
        m_applications[slot].Set(dlg.GetPathName());
    }
    GoToApplication();
}

void CFactoryQAMode::Repair()
{
    // Keeps the poll silent for as long as the repair dialog is open. The sensor version is read
    // again afterwards, since it may have changed there.
    std::lock_guard step(m_stepLock);
    CKorvoToolDlg main(this);
    main.DoModal();
    ShowSensorVersion();
}

// ---------------------------------------------------------------------------------------
// Image sensor version

void CFactoryQAMode::ShowSensorVersion()
{
    if (!m_sensorCombo)
        return;
    sensorversion::Show(*this, IDC_SENSOR_COMBO, Scanner());
}

void CFactoryQAMode::OnSensorSelected()
{
    if (!m_sensorCombo)
        return;
    sensorversion::Store(*this, IDC_SENSOR_COMBO, Scanner());
}

// ---------------------------------------------------------------------------------------
// The poll of the keys and sensors

void CFactoryQAMode::StartPoll()
{
    {
        std::lock_guard lk(m_pollMutex);
        // Both flags are reset before the thread exists, so the new poll cannot see a stop request
        // left from an earlier run.
        m_pollStop = false;
        m_pollWaiting = false;
    }
    try {
        m_poll = std::thread([this] { Poll(); });
    } catch (const std::system_error& e) {
        // The screen works without its indicators.
        LogPrintf("Factory screen: the poll of the keys and sensors could not start: %s\n", e.what());
        // Must leave here: without a thread nobody would set m_pollWaiting, and the wait below
        // would never end.
        return;
    }
    // The poll waits for its first reading before the screen goes on, so time that passes
    // from now on reaches it (a virtual clock only wakes the threads that wait on it).
    std::unique_lock lk(m_pollMutex);
    m_pollStarted.wait(lk, [&] { return m_pollWaiting; });
}

void CFactoryQAMode::StopPoll()
{
    {
        std::lock_guard lk(m_pollMutex);
        // The flag is set under the mutex, so the poll either sees it when it checks or is already
        // waiting and gets the notification. Setting it without the mutex could lose the wake-up
        // between the two.
        m_pollStop = true;
    }
    m_pollWake.notify_all();
    if (m_poll.joinable())
        m_poll.join();
}

void CFactoryQAMode::Poll()
{
    platform::IClock& clock = platform::GetClock();
    const auto period = std::chrono::milliseconds(kPollMs);
    auto next = clock.After(period);
    // Nothing posted yet: the first reading is always shown. (A flag beside the word rather
    // than an optional: the optimiser's uninitialised-use check misreads the optional here.)
    std::uint32_t posted = 0;
    bool havePosted = false;
    for (;;) {
        {
            std::unique_lock lk(m_pollMutex);
            clock.WaitUntil(lk, m_pollWake, next, [&] {
                // Asked with the mutex held once the wait is in place (and again on waking):
                // from here on the clock knows this thread, and StartPoll may return.
                if (!m_pollWaiting) {
                    m_pollWaiting = true;
                    m_pollStarted.notify_all();
                }
                return m_pollStop;
            });
            if (m_pollStop)
                return;
        }
        {
            // A step holds this for its whole run: no status read comes between its commands.
            // While one runs the pass is skipped; blocking here would hide this thread from
            // the clock that a step's own waits run on.
            std::unique_lock step(m_stepLock, std::try_to_lock);
            if (!step.owns_lock()) {
                // The deadline has to move on even for a skipped pass; with the old one already
                // past, the loop would spin until the step ends.
                next = clock.After(period);
                continue;
            }
            {
                // Asked again because a stop may have been requested after the wait ended, and no
                // new command should then go to the scanner. The step lock is taken before the
                // poll mutex here; taking them in the opposite order elsewhere could deadlock.
                std::lock_guard lk(m_pollMutex);
                if (m_pollStop)
                    return;
            }
            std::uint32_t word = 0;
            try {
                CMsgBuffer answer;
                Scanner().ReadPaperStatus(answer);
                // An empty answer is passed as a null pointer with size 0, because &answer[0]
                // would refer to an element that does not exist.
                word = CPspSensorCheckDlg::StatusWord(answer.GetSize() ? &answer[0] : nullptr, answer.GetSize());
            } catch (const CCmdError& e) {
                if (IsScannerLost(e)) {
                    LogPrintf("Factory screen: the scanner is gone, its keys and sensors are no longer read: %s\n",
                              e.what());
                    {
                        std::lock_guard lk(m_pollMutex);
                        // Stored before the message is posted, so that ScannerLost finds the error
                        // when it runs. The poll ends after that and is not started again by the
                        // handler.
                        m_loss = e;
                    }
                    PostMessage(kMsgScannerLost);
                    return;
                }
                // Any other failed reading shows as nothing set.
                word = 0;
            }
            // Posts only changes, so an unchanged status does not fill the message queue ten times
            // a second. When a post fails havePosted becomes false, which makes the next pass post
            // whatever word it reads.
            if (!havePosted || posted != word) {
                // A word that could not be posted is posted again on the next pass.
                havePosted = PostMessage(kMsgStatusWord, 0, static_cast<ui::LParam>(word));
                posted = word;
            }
        }
        next = clock.After(period);
    }
}

ui::LResult CFactoryQAMode::OnMessage(unsigned msg, ui::WParam, ui::LParam lParam)
{
    if (msg == kMsgStatusWord)
        SetIndicators(static_cast<std::uint32_t>(lParam));
    else if (msg == kMsgScannerLost)
        ScannerLost();
    return 0;
}

void CFactoryQAMode::SetIndicators(std::uint32_t word)
{
    // With the word 0x80000000 only the indicator on bit 31 shows its active picture. The shift is
    // made on an unsigned word, so the top bit is not sign-extended.
    for (const Indicator& i : Indicators())
        Item(i.id).SetPicture(((word >> i.bit) & 1u) != 0 ? i.active : i.inactive);
}

void CFactoryQAMode::ScannerLost()
{
    std::optional<CCmdError> loss;
    {
        std::lock_guard lk(m_pollMutex);
        // Takes the error out of the shared member, so it is shown once, and releases the mutex
        // before the modal message box opens. Holding it there would block StopPoll.
        loss = std::exchange(m_loss, std::nullopt);
    }
    // The last word read no longer describes anything, so the indicators are cleared before the
    // message waits for the user.
    SetIndicators(0);
    if (loss)
        ShowCommandError(loss->GetMessageText());
}
