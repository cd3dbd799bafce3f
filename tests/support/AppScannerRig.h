#pragma once

// The dialogs' common test bench: the headless dialog backend, and the application's scanner
// object connected through its still-image transport to an in-process virtual scanner on the
// backend's clock. Target sits between the transport and the device (it records, answers or
// fails commands) and is made from the device.

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/UserRole.h"
#include "link/FakeSgSystem.h"
#include "platform/sg/SgSystem.h"
#include "platform/sti/StiDriver.h"
#include "support/ScopedRuntimeDir.h"
#include "support/VirtualTime.h"
#include "ui/MessageBox.h"
#include "ui/StepDriver.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <chrono>
#include <memory>
#include <thread>

namespace testsupport {

template <class Target>
struct AppScannerRig {
    AppScannerRig(UserRole role, const vscanner::ScannerConfig& config)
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
    ~AppScannerRig()
    {
        SetUserRole(kRoleNone);
        SetAppScanner(nullptr);
        scanner.reset();
        platform::sg::SetSgSystem(nullptr);
        platform::sti::UnregisterStiDriver(stiDriver.get());
    }
    AppScannerRig(const AppScannerRig&) = delete;
    AppScannerRig& operator=(const AppScannerRig&) = delete;

    static ui::CWindowManager& Wm() { return ui::CWindowManager::Get(); }

    // Lets virtual time pass, firing timers and delivering posts as they fall due.
    void Pass(std::chrono::milliseconds d) { PassVirtualTime(backend.Clock(), d); }

    // Passes time in timer ticks until the dialog has ended (or a bound is reached). A
    // dialog's worker runs on its own thread, so each tick gives it a chance to go on.
    void PassUntilEnded(const ui::CDialog& dlg)
    {
        for (int i = 0; i < 200000 && !dlg.Ended() && !Wm().Aborted(); ++i) {
            Pass(std::chrono::milliseconds(100));
            std::this_thread::yield();
        }
    }

    // The message box on top, or null.
    static ui::CMessageBoxDlg* TopMessageBox() { return dynamic_cast<ui::CMessageBoxDlg*>(Wm().ActiveDialog()); }

    ScopedRuntimeDir runtime; // still-image lock files of this test only
    ui::CHeadlessBackend backend;
    StepDriver driver;
    std::unique_ptr<vscanner::CVirtualScanner> device;
    Target target;
    std::shared_ptr<vscanner::CVirtualStiDriver> stiDriver;
    linktest::FakeSgSystem sg;
    std::unique_ptr<CScannerKorvo> scanner;
    bool connected = false;
};

} // namespace testsupport
