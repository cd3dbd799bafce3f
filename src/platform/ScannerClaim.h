#pragma once

#include "platform/NamedLock.h"
#include "platform/SharedLibrary.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The maker's launcher bridge: the desktop launcher lets go of a scanner (or takes it back)
// when asked through this library. Its entry takes the model name ("QF-M845") and a flag
// (0 claim, 1 release) and returns 0 when the tool may use the scanner.
inline constexpr const char* kLauncherBridgeLibrary = "libDrvLaunchBridge.so";
inline constexpr const char* kLauncherBridgeEntry = "DrvLaunchBridge3";
inline constexpr const char* kLauncherBridgeOldEntry = "DrvLaunchBridge";
using LauncherBridgeEntry = int (*)(const char* modelName, int release);

// Claims a scanner against the maker's launcher and marks the claim with a lock by the claim
// name. Only the one operating-system version of the launcher needs it; elsewhere (always on
// Linux) a claim is granted at once and changes nothing. The guard, the loader and the lock
// folder are injectable so the claiming path can be exercised.
class CScannerClaim {
public:
    struct Hooks {
        std::function<bool()> launcherSystem;                    // default: false
        std::function<CSharedLibrary(const std::string&)> load;  // default: LoadSharedLibrary
        std::filesystem::path lockFolder;                        // default: CNamedLock's
    };

    CScannerClaim();
    explicit CScannerClaim(Hooks hooks);
    ~CScannerClaim();

    // release false claims, true gives back. False when the launcher refused.
    bool Claim(const std::string& claimName, const std::string& modelName, bool release);

    // The claim lock is held (a lock of that name that someone else held is not).
    bool HoldsLock() const { return m_lock != nullptr; }

private:
    Hooks m_hooks;
    std::unique_ptr<CNamedLock> m_lock;
};

} // namespace platform
