#pragma once

// The adjustment dialogs' test bench: the headless dialog backend and the application's
// scanner connected to an in-process virtual scanner on the backend's clock, with every
// command the device receives recorded.

#include "Scanner/VirtualScannerRig.h"
#include "support/AppScannerRig.h"
#include "ui/Automation.h"

#include <gtest/gtest.h>

namespace adjustuitest {

struct RunnerRig : testsupport::AppScannerRig<CRecordingTarget> {
    explicit RunnerRig(const vscanner::ScannerConfig& config = {}) : AppScannerRig(kRoleService, config) {}
};

} // namespace adjustuitest
