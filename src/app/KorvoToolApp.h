#pragma once

#include "Scanner/ScannerKorvo.h"
#include "app/base/UserRole.h"
#include "platform/ScannerClaim.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

    // The parts of a device cycle that belong to the factory screen and to the maker's
    // launcher. Empty members take the tool's own; tests put theirs in place.
    struct CycleHooks {
        // Runs the factory screen; its dialog result. kFactoryHandedOver: the scanner was
        // handed to another application; the screen closed its transport first.
        std::function<int()> factoryScreen;
        // Answers ClaimScanner instead of the launcher.
        std::function<bool(const std::string& claimName, const std::string& modelName, bool release)> claim;
    };
    static constexpr int kFactoryHandedOver = 4;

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

    void SetCycleHooks(CycleHooks hooks) { m_hooks = std::move(hooks); }

    // Where start-up tells the user what the log cannot tell yet (a damaged profile set
    // aside before the log starts); standard error unless set. Not owned.
    void SetNoticeStream(std::ostream* out) { m_notices = out; }

    // The device cycles of the role, after InitInstance found one: find and claim the
    // scanner, show the role's screen, tidy the scanner up; only the factory role repeats.
    // Afterwards the claim of the last scanner found is given back.
    void Run();

    // release false claims the scanner against the maker's launcher, true gives it back.
    // False when the launcher refused.
    bool ClaimScanner(const std::string& claimName, const std::string& modelName, bool release);

    // Whether the wizard inspects the ultrasonic sensor: the models that have one.
    static bool HasUltrasonicSensor(const std::string& productString);

    // Claim and model name of the last scanner found; empty while none was.
    const std::string& ClaimName() const { return m_claimName; }
    const std::string& ModelName() const { return m_modelName; }

    UserRole Role() const { return m_role; }
    CScannerKorvo& Scanner() { return m_scanner; }
    const std::string& ProfileSection() const { return m_profileSection; }
    int WriteLog() const { return m_writeLog; }

    // The running application object, or nullptr.
    static CKorvoToolApp* Instance();

private:
    // One device cycle; false when the loop ends.
    bool RunCycle(bool first);
    int ShowFactoryScreen();
    void ShowInspectionWizard();
    void ShowMainDialog();

    CScannerKorvo m_scanner;
    Sources m_sources;
    std::string m_profileSection;
    UserRole m_role = kRoleNone;
    int m_writeLog = 0;
    std::unique_ptr<platform::CProfileStore> m_profile;
    CycleHooks m_hooks;
    std::ostream* m_notices = nullptr;
    platform::CScannerClaim m_claim;
    std::string m_claimName;
    std::string m_modelName;
};
