#include "app/KorvoToolApp.h"

#include "Scanner/AppScanner.h"
#include "app/Config.h"
#include "app/DeviceIds.h"
#include "app/FactoryQAMode.h"
#include "app/FactoryWaitDeviceDlg.h"
#include "app/KorvoToolDlg.h"
#include "app/ScannerNames.h"
#include "cdb/CommandSet.h"
#include "inspect/InspectionWizard.h"
#include "inspect/UnitRecord.h"
#include "link/CmdError.h"
#include "ui/WindowManager.h"
#include "app/base/AccessCodeTable.h"
#include "app/base/KeyFile.h"
#include "app/base/LocText.h"
#include "app/base/LocaleLanguage.h"
#include "app/base/Log.h"
#include "platform/Clock.h"
#include "platform/ProgramPath.h"
#include "platform/Profile.h"
#include "platform/TempFolder.h"
#include "ui/MessageBox.h"
#include "ui/PasswordDialog.h"

#include <atomic>
#include <iostream>
#include <system_error>
#include <utility>

namespace {

std::atomic<CKorvoToolApp*> g_app{nullptr};

constexpr const char* kLogFileName = "KorvoTool.log";

} // namespace

CKorvoToolApp* CKorvoToolApp::Instance()
{
    return g_app.load();
}

CKorvoToolApp::CKorvoToolApp() : CKorvoToolApp(Sources{}) {}

CKorvoToolApp::CKorvoToolApp(Sources sources) : m_sources(std::move(sources))
{
    SetTextLanguage(UserDefaultLanguage());
    ui::SetApplicationName(platform::kAppProfileName);
    SetAppScanner(&m_scanner);
    g_app.store(this);
}

CKorvoToolApp::~CKorvoToolApp()
{
    if (m_profile)
        platform::SetAppProfile(nullptr);
    CKorvoToolApp* self = this;
    if (g_app.compare_exchange_strong(self, nullptr)) {
        SetAppScanner(nullptr);
        SetUserRole(kRoleNone);
    }
}

UserRole CKorvoToolApp::InitInstance()
{
    const auto folder = m_sources.profileFolder.empty() ? platform::CProfileStore::DefaultFolder()
                                                        : m_sources.profileFolder;
    m_profile = std::make_unique<platform::CProfileStore>(folder, platform::kAppProfileName);
    m_profile->Tidy();
    platform::SetAppProfile(m_profile.get());
    m_profileSection = kProfileSection;

    m_writeLog = m_profile->GetInt(m_profileSection, "WRITELOG", 0);
    // The first read sets a damaged profile aside, before the log can say so: tell the user
    // here, and put the line into the log once it runs.
    const std::string setAside = m_profile->TakeSetAsideNotice();
    if (!setAside.empty())
        (m_notices ? *m_notices : std::cerr) << "korvotool: " << setAside << "\n";
    if (m_writeLog != 0) {
        // An unusable temporary folder has been reported on stderr; the run goes on unlogged.
        const auto temp = platform::PrivateTempFolder();
        if (!temp.empty()) {
            const auto path = temp / kLogFileName;
            std::error_code ec;
            std::filesystem::remove(path, ec);
            StartLogFile(path.string());
            if (!setAside.empty())
                LogPrintf("%s\n", setAside.c_str());
        }
    }
    const UserRole role = DetermineUserRole();
    if (role != kRoleNone)
        m_scanner.SetLogFlag(m_writeLog);
    return role;
}

UserRole CKorvoToolApp::DetermineUserRole()
{
    CAccessCodeTable table;
    const auto tableFile = m_sources.accessCodeFile.empty() ? CAccessCodeTable::DefaultFile()
                                                            : m_sources.accessCodeFile;
    table.Load(tableFile);

    auto accept = [&](int role) {
        m_role = static_cast<UserRole>(role);
        SetUserRole(m_role);
        LogPrintf("%s", CAccessCodeTable::RoleLogLine(role));
        return m_role;
    };

    const auto keyFiles = m_sources.keyFiles ? *m_sources.keyFiles
                                             : KeyFileCandidates(platform::CurrentProgramPath());
    if (const int role = table.Lookup(ReadKeyFileText(keyFiles)))
        return accept(role);

    platform::CProfileStore& profile = m_profile ? *m_profile : platform::AppProfile();
    if (ProfileMayHoldCode(profile.File())) {
        if (const int role = table.Lookup(profile.GetString(kProfileSection, "Key", "")))
            return accept(role);
    }

    if (table.Entries().empty()) {
        // No code could ever match: say so instead of asking for ever.
        ui::MessageBox(nullptr,
                       LocalText("No access code is set up for this installation. "
                                 "Ask its administrator."),
                       LocalText("Caution"), ui::MB_OK | ui::MB_ICONERROR);
        m_role = kRoleNone;
        SetUserRole(m_role);
        return m_role;
    }

    for (;;) {
        ui::CPasswordDialog dlg;
        if (dlg.DoModal() != ui::IDOK) {
            m_role = kRoleNone;
            SetUserRole(m_role);
            return m_role;
        }
        if (const int role = table.Lookup(dlg.Password()))
            return accept(role);
    }
}

// ---------------------------------------------------------------------------------------
// Device cycles

void CKorvoToolApp::Run()
{
    if (m_role == kRoleNone)
        return;
    for (bool first = true; RunCycle(first); first = false) {
    }
    ClaimScanner(m_claimName, m_modelName, true);
}

bool CKorvoToolApp::RunCycle(bool first)
{
    m_scanner.LoadParameters();

    CConfig config;
    config.Names() = AcceptedScannerNames(m_role);

    if (m_role == kRoleFactory && !first) {
        CFactoryWaitDeviceDlg wait(config.Names(), LoadInstallationDeviceIds().productIds);
        // Only a present scanner goes on; "&End" (and a run that was aborted) leaves.
        if (wait.DoModal() != ui::IDOK)
            return false;
    }

    // The factory screen closes a scanner it hands over: the next unit is searched for too.
    if (!config.SearchScanner())
        return false;

    m_modelName = ModelNameOfDevice(m_scanner.GetDeviceName());
    m_claimName = ScannerClaimName(m_modelName);
    if (!ClaimScanner(m_claimName, m_modelName, false)) {
        ui::MessageBox(nullptr, LocalText("Close Tallyscan and tray again."), LocalText("Caution"), ui::MB_OK);
        return false;
    }

    switch (m_role) {
    case kRoleInspection:
        ShowInspectionWizard();
        break;
    case kRoleFactory:
        if (ShowFactoryScreen() == kFactoryHandedOver) {
            // The other application has worked with the scanner, which the screen closed
            // before: nothing is left to tidy up.
            return !ui::CWindowManager::Get().Aborted();
        }
        break;
    default:
        ShowMainDialog();
        break;
    }

    m_scanner.FlushEventRecords();
    m_scanner.SaveChangedParameters();
    m_scanner.Close();
    // A script that failed ends every dialog at once; another cycle would only repeat that.
    return m_role == kRoleFactory && !ui::CWindowManager::Get().Aborted();
}

bool CKorvoToolApp::ClaimScanner(const std::string& claimName, const std::string& modelName, bool release)
{
    if (m_hooks.claim)
        return m_hooks.claim(claimName, modelName, release);
    return m_claim.Claim(claimName, modelName, release);
}

bool CKorvoToolApp::HasUltrasonicSensor(const std::string& productString)
{
    for (const char* model : {"M845", "7410", "7010", "M850"})
        if (productString.find(model) != std::string::npos)
            return true;
    return false;
}

int CKorvoToolApp::ShowFactoryScreen()
{
    if (m_hooks.factoryScreen)
        return m_hooks.factoryScreen();
    CFactoryQAMode screen;
    const int result = screen.DoModal();
    // The unit's line is on the disk before the next unit is accepted.
    const std::string line = screen.UnitLine(platform::GetClock().LocalNow(), UnitRecordRoleWord(m_role));
    std::string error;
    if (!AppendUnitRecord(UnitLogFile(), line, error))
        ui::MessageBox(nullptr, LocalText("The unit record could not be written.") + "\n" + error,
                       ui::ApplicationName(), ui::MB_OK | ui::MB_ICONERROR);
    return result;
}

void CKorvoToolApp::ShowInspectionWizard()
{
    // The scanner is asked for its vendor page first; the answer is not used, but an error
    // tells the inspector early that something is wrong. The wizard opens all the same.
    CommandBlock inquiry = BuildCommand(CommandId::ReadVitalProductData, 48);
    if (const auto error = CatchCmdError([&] { m_scanner.Execute(inquiry); }))
        ui::MessageBox(nullptr, error->GetMessageText(), "", ui::MB_OK);

    InspectionWizardRun run;
    run.hasUltrasonicSensor = HasUltrasonicSensor(m_scanner.GetInquiryText());
    run.title = m_scanner.GetBoardPartNumber() + " checker";
    run.asMainWindow = true;
    RunInspectionWizard(run);
    m_scanner.FlushEventRecords();
}

void CKorvoToolApp::ShowMainDialog()
{
    auto& wm = ui::CWindowManager::Get();
    CKorvoToolDlg dlg;
    wm.SetMainWindow(&dlg);
    struct ClearMainWindow {
        ui::CWindowManager& wm;
        ~ClearMainWindow() { wm.SetMainWindow(nullptr); }
    } clear{wm};
    dlg.DoModal();
}
