#include "app/KorvoToolApp.h"

#include "Scanner/AppScanner.h"
#include "app/base/AccessCodeTable.h"
#include "app/base/KeyFile.h"
#include "app/base/LocText.h"
#include "app/base/LocaleLanguage.h"
#include "app/base/Log.h"
#include "platform/Profile.h"
#include "platform/TempFolder.h"
#include "ui/MessageBox.h"
#include "ui/PasswordDialog.h"

#include <atomic>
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
    platform::SetAppProfile(m_profile.get());
    m_profileSection = kProfileSection;

    m_writeLog = m_profile->GetInt(m_profileSection, "WRITELOG", 0);
    if (m_writeLog != 0) {
        // An unusable temporary folder has been reported on stderr; the run goes on unlogged.
        const auto temp = platform::PrivateTempFolder();
        if (!temp.empty()) {
            const auto path = temp / kLogFileName;
            std::error_code ec;
            std::filesystem::remove(path, ec);
            StartLogFile(path.string());
        }
    }
    return DetermineUserRole();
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
                                             : KeyFileCandidates(CurrentProgramPath());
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
