#pragma once

#include "Scanner/ScannerKorvo.h"
#include "app/base/UserRole.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class CProfileStore;
}

// The process-wide root of the tool: it owns the one scanner object (registered for
// GetAppScanner while the application lives), keeps the user's settings, starts the
// diagnostic log, and decides which role the person at the keyboard has. One instance per
// process.
class CKorvoToolApp {
public:
    // Where the access code and the settings come from. Empty members take the installation's
    // places: the key files beside the program and in the configuration folder, the
    // installation's access-code table, and the user's default profile folder.
    struct Sources {
        std::optional<std::vector<std::filesystem::path>> keyFiles;
        std::filesystem::path accessCodeFile;
        std::filesystem::path profileFolder;
    };

    // Sets the text language from the user's locale and the application name; no window yet.
    CKorvoToolApp();
    explicit CKorvoToolApp(Sources sources);
    ~CKorvoToolApp();
    CKorvoToolApp(const CKorvoToolApp&) = delete;
    CKorvoToolApp& operator=(const CKorvoToolApp&) = delete;

    static constexpr const char* kProfileSection = "General";

    // Start-up: opens the profile, starts the log when "WRITELOG" is non-zero, and determines
    // the role. Returns the role; kRoleNone means the user gave up and the process ends
    // without a window.
    UserRole InitInstance();

    // The role from the key file, the profile's "Key" entry, then the password dialog (which
    // comes back until a code matches or it is cancelled). Stores it; kRoleNone when given up.
    UserRole DetermineUserRole();

    UserRole Role() const { return m_role; }
    CScannerKorvo& Scanner() { return m_scanner; }
    const std::string& ProfileSection() const { return m_profileSection; }
    int WriteLog() const { return m_writeLog; }

    // The running application object, or nullptr.
    static CKorvoToolApp* Instance();

private:
    CScannerKorvo m_scanner;
    Sources m_sources;
    std::string m_profileSection;
    UserRole m_role = kRoleNone;
    int m_writeLog = 0;
    std::unique_ptr<platform::CProfileStore> m_profile;
};
