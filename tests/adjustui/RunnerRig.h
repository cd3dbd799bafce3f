#pragma once

// The adjustment dialogs' test bench: the headless dialog backend and the application's
// scanner connected to an in-process virtual scanner on the backend's clock, with every
// command the device receives recorded.

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "Scanner/VirtualScannerRig.h"
#include "app/base/UserRole.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/StepDriver.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace adjustuitest {

struct RunnerRig {
    explicit RunnerRig(const vscanner::ScannerConfig& config = {})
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
        SetUserRole(kRoleService);
    }
    ~RunnerRig()
    {
        SetUserRole(kRoleNone);
        SetAppScanner(nullptr);
        scanner.reset();
        platform::sg::SetSgSystem(nullptr);
        platform::sti::UnregisterStiDriver(stiDriver.get());
    }
    RunnerRig(const RunnerRig&) = delete;
    RunnerRig& operator=(const RunnerRig&) = delete;

    static ui::CWindowManager& Wm() { return ui::CWindowManager::Get(); }

    // Lets virtual time pass, firing timers and delivering posts as they fall due.
    void Pass(std::chrono::milliseconds d)
    {
        auto& clock = backend.Clock();
        const auto end = clock.Now() + d;
        for (;;) {
            Wm().DeliverAll();
            const auto now = clock.Now();
            if (now >= end || Wm().Aborted())
                break;
            auto next = end;
            if (auto due = Wm().NextTimerDue(); due && *due < next && *due > now)
                next = *due;
            clock.Advance(next - now);
        }
    }

    // Passes time in timer ticks until the dialog has ended (or a bound is reached). The
    // worker runs on its own thread, so each tick gives it a chance to go on.
    void PassUntilEnded(const ui::CDialog& dlg)
    {
        for (int i = 0; i < 200000 && !dlg.Ended() && !Wm().Aborted(); ++i) {
            Pass(std::chrono::milliseconds(100));
            std::this_thread::yield();
        }
    }

    static ui::CMessageBoxDlg* TopMessageBox() { return dynamic_cast<ui::CMessageBoxDlg*>(Wm().ActiveDialog()); }

    testsupport::ScopedRuntimeDir runtime; // still-image lock files of this test only
    ui::CHeadlessBackend backend;
    StepDriver driver;
    std::unique_ptr<vscanner::CVirtualScanner> device;
    CRecordingTarget target;
    std::shared_ptr<vscanner::CVirtualStiDriver> stiDriver;
    linktest::FakeSgSystem sg;
    std::unique_ptr<CScannerKorvo> scanner;
    bool connected = false;
};

} // namespace adjustuitest
