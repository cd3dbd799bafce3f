#pragma once

// The service dialogs' test bench: the headless dialog backend, and the application's
// scanner object connected to an in-process virtual scanner through its still-image
// transport. The firmware module answers can be replaced, so a list of any length (or one
// that never ends) can be shown.

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/UserRole.h"
#include "link/FakeSgSystem.h"
#include "platform/sg/SgSystem.h"
#include "platform/sti/StiDriver.h"
#include "support/ScopedRuntimeDir.h"
#include "ui/StepDriver.h"
#include "ui/headless/HeadlessBackend.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace servicetest {

// Passes every command to the device (showing it to the observer first), except the firmware module queries (FFh CFh) when a
// replacement answer is set; counts those queries either way.
class CModuleTarget : public vscanner::IScsiTarget {
public:
    using Answer = std::function<std::optional<vscanner::CommandResult>(int index)>;

    explicit CModuleTarget(vscanner::IScsiTarget& inner) : m_inner(inner) {}
    vscanner::CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                    std::size_t dataInLength) override
    {
        if (observe)
            observe(cdb);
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
    // Sees every command before the device does (to count them, or to unplug the scanner
    // part-way through an operation). Called on the transport's thread.
    std::function<void(std::span<const std::uint8_t> cdb)> observe;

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

struct ServiceRig {
    explicit ServiceRig(UserRole role = kRoleService, const vscanner::ScannerConfig& config = {})
        : device(std::make_unique<vscanner::CVirtualScanner>(config, &backend.Clock())), target(*device)
    {
        const vscanner::DeviceIdentity id = device->Identity();
        stiDriver = std::make_shared<vscanner::CVirtualStiDriver>(
            target, vscanner::CVirtualStiDriver::Identity{id.friendlyName, id.product, id.usbVendorId, id.usbProductId},
            [d = device.get()] { return d->IsPresent(); });
        platform::sti::RegisterStiDriver(stiDriver);
        platform::sg::SetSgSystem(&sg);
        scanner = std::make_unique<CScannerKorvo>();
        connected = scanner->ConnectByName("STI\\" + id.friendlyName);
        SetAppScanner(scanner.get());
        SetUserRole(role);
    }
    ~ServiceRig()
    {
        SetUserRole(kRoleNone);
        SetAppScanner(nullptr);
        scanner.reset();
        platform::sg::SetSgSystem(nullptr);
        platform::sti::UnregisterStiDriver(stiDriver.get());
    }
    ServiceRig(const ServiceRig&) = delete;
    ServiceRig& operator=(const ServiceRig&) = delete;

    testsupport::ScopedRuntimeDir runtime; // still-image lock files of this test only
    ui::CHeadlessBackend backend;
    StepDriver driver;
    std::unique_ptr<vscanner::CVirtualScanner> device;
    CModuleTarget target;
    std::shared_ptr<vscanner::CVirtualStiDriver> stiDriver;
    linktest::FakeSgSystem sg;
    std::unique_ptr<CScannerKorvo> scanner;
    bool connected = false;
};

} // namespace servicetest
