#pragma once

// The service dialogs' test bench: the headless dialog backend, and the application's
// scanner object connected to an in-process virtual scanner through its still-image
// transport. The firmware module answers can be replaced, so a list of any length (or one
// that never ends) can be shown.

#include "support/AppScannerRig.h"
#include "vscanner/VirtualScanner.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace servicetest {

// Passes every command to the device (showing each to onCommand first), except the firmware module queries (FFh CFh) when a
// replacement answer is set; counts those queries either way.
class CModuleTarget : public vscanner::IScsiTarget {
public:
    using Answer = std::function<std::optional<vscanner::CommandResult>(int index)>;

    explicit CModuleTarget(vscanner::IScsiTarget& inner) : m_inner(inner) {}
    vscanner::CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                    std::size_t dataInLength) override
    {
        if (onCommand)
            onCommand(cdb);
        if (cdb.size() >= 6 && cdb[0] == 0xFF && cdb[2] == 0xCF) {
            ++moduleQueries;
            if (answer)
                if (auto r = answer(cdb[4] << 8 | cdb[5]))
                    return *r;
        }
        return m_inner.Execute(cdb, dataOut, dataInLength);
    }

    Answer answer;
    int moduleQueries = 0;
    // Sees every command block before the device does (on the transport's thread).
    std::function<void(std::span<const std::uint8_t> cdb)> onCommand;

private:
    vscanner::IScsiTarget& m_inner;
};

// A 24-byte module block: 16 bytes name, 8 bytes version, zero padded.
inline vscanner::CommandResult ModuleBlock(const std::string& name, const std::string& version)
{
    vscanner::CommandResult r;
    r.dataIn.assign(24, 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 16), r.dataIn.begin());
    std::copy_n(version.begin(), std::min<std::size_t>(version.size(), 8), r.dataIn.begin() + 16);
    return r;
}

struct ServiceRig : testsupport::AppScannerRig<CModuleTarget> {
    explicit ServiceRig(UserRole role = kRoleService, const vscanner::ScannerConfig& config = {})
        : AppScannerRig(role, config)
    {
    }
};

} // namespace servicetest
