#pragma once

#include <string>

namespace ui {
class CDialog;
}

// One run of the adjustment step runner: the steps it performs, in its fixed order, and the
// step number shown in front of its progress texts (0: none).
struct AdjustmentJob {
    bool connectionCheck = false; // sensor connection check
    bool registration = false;    // registration adjustment
    bool counterClearing = false; // counter zeroing
    bool scaleRate = false;       // scale-rate adjustment
    // The job is the document-sensor (feed sensor) adjustment instead of the flags.
    bool documentSensor = false;
    int stepNumber = 0;
};

// How the main dialog runs the long adjustment jobs. Each call is modal and owned by the
// dialog that asks; a job that did not complete (failed, cancelled or not available) says so
// and the caller abandons its sequence.
class IAdjustmentRunner {
public:
    virtual ~IAdjustmentRunner() = default;

    // Runs the job in the adjustment step runner; IDOK when it completed.
    virtual int RunSteps(ui::CDialog& owner, const AdjustmentJob& job) = 0;
    // The white-reference light adjustment (mode 0 normal, 1 plate) in the wait dialog,
    // showing waitText (empty: the wait dialog's own text). True when it succeeded.
    virtual bool RunLightAdjustment(ui::CDialog& owner, int mode, const std::string& waitText) = 0;
    // After the light adjustment the scanner restarts: waits until it is back and connected,
    // showing text. True when it came back.
    virtual bool WaitForScannerReturn(ui::CDialog& owner, const std::string& text) = 0;
};

// The tool's runner: the steps in the adjustment step runner, the light adjustment in the
// wait window, and the restart wait, all on the application's scanner.
class CAdjustmentRunner : public IAdjustmentRunner {
public:
    int RunSteps(ui::CDialog& owner, const AdjustmentJob& job) override;
    bool RunLightAdjustment(ui::CDialog& owner, int mode, const std::string& waitText) override;
    bool WaitForScannerReturn(ui::CDialog& owner, const std::string& text) override;
};
