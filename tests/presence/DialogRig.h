#pragma once

// The application's scanner on the headless backend, with the modal loops driven by a step
// list and virtual time passed on request.

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "link/FakeSgSystem.h"
#include "platform/sg/SgSystem.h"
#include "support/ScopedRuntimeDir.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/StepDriver.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <chrono>

class DialogRig : public ::testing::Test {
protected:
    using Ms = std::chrono::milliseconds;

    DialogRig()
    {
        platform::sg::SetSgSystem(&m_sg); // no SCSI-generic devices
        SetAppScanner(&scanner);
        m_start = backend.Clock().Now();
    }
    ~DialogRig() override
    {
        CloseTransports();
        SetAppScanner(nullptr);
        platform::sg::SetSgSystem(nullptr);
    }

    static ui::CWindowManager& Wm() { return ui::CWindowManager::Get(); }

    // Lets virtual time pass, firing timers and delivering posts as they fall due. Posts that
    // other threads make while the clock moves are delivered at the next timer or at the end.
    void Pass(Ms d) { testsupport::PassVirtualTime(backend.Clock(), d); }

    // Virtual milliseconds since the test began.
    long long Elapsed() { return std::chrono::duration_cast<Ms>(backend.Clock().Now() - m_start).count(); }

    // Lets go of the still-image context too, which knows the devices attached when it was
    // made: a virtual scanner must not go while it is listed there.
    void CloseTransports()
    {
        scanner.GetStillImageTransport().Close();
        scanner.GetScsiTransport().Close();
    }

    // The message box on top, or null.
    static ui::CMessageBoxDlg* TopMessageBox() { return dynamic_cast<ui::CMessageBoxDlg*>(Wm().ActiveDialog()); }

    testsupport::ScopedRuntimeDir runtime; // the still-image device lock files
    ui::CHeadlessBackend backend;
    linktest::FakeSgSystem m_sg;
    CScannerKorvo scanner;
    StepDriver driver;

private:
    std::chrono::steady_clock::time_point m_start;
};
