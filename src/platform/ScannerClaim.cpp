#include "platform/ScannerClaim.h"

#include <cstring>

namespace platform {

CScannerClaim::CScannerClaim() : CScannerClaim(Hooks{}) {}

CScannerClaim::CScannerClaim(Hooks hooks) : m_hooks(std::move(hooks))
{
    if (!m_hooks.launcherSystem)
        m_hooks.launcherSystem = [] { return false; };
    if (!m_hooks.load)
        m_hooks.load = [](const std::string& name) { return LoadSharedLibrary(name); };
}

CScannerClaim::~CScannerClaim() = default;

bool CScannerClaim::Claim(const std::string& claimName, const std::string& modelName, bool release)
{
    if (!m_hooks.launcherSystem())
        return true;

    // A missing library or entry means there is no launcher to ask: go ahead.
    if (CSharedLibrary bridge = m_hooks.load(kLauncherBridgeLibrary)) {
        void* entry = bridge.Symbol(kLauncherBridgeEntry);
        if (!entry)
            entry = bridge.Symbol(kLauncherBridgeOldEntry);
        if (entry) {
            LauncherBridgeEntry call;
            std::memcpy(&call, &entry, sizeof call); // dlsym's object pointer to a function pointer
            const int refused = call(modelName.c_str(), release ? 1 : 0);
            bridge.Unload();
            if (refused != 0)
                return false;
        }
    }

    if (!release) {
        if (!m_lock) {
            auto lock = std::make_unique<CNamedLock>(claimName, m_hooks.lockFolder);
            // A lock that exists already belongs to another claim: hold nothing.
            if (lock->TryAcquire() == CNamedLock::Result::Acquired)
                m_lock = std::move(lock);
        }
    } else {
        m_lock.reset();
    }
    return true;
}

} // namespace platform
