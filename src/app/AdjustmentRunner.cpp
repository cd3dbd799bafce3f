/*
 * Runs the adjustment jobs as modal windows owned by the dialog that asks, and hands the outcome
 * of each back as a value the caller can test. The light and document-sensor adjustments reach the
 * scanner through callbacks given to those windows, which look it up with GetAppScanner when they
 * run.
 */
#include "app/AdjustmentRunner.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "adjustui/AdjustmentDlg.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "presence/WaitDeviceArrival.h"
#include "presence/WaitDialog.h"
#include "ui/MessageBox.h"

int CAdjustmentRunner::RunSteps(ui::CDialog& owner, const AdjustmentJob& job)
{
    CAdjustmentDlg runner(&owner);
    runner.m_owner = &owner;
    runner.m_stepNumber = job.stepNumber;
    // A document-sensor job sets a worker instead of the step flags, so flags set in the same job
    // are not passed on.
    if (job.documentSensor) {
        runner.m_worker = [](ui::CDialog*) {
            GetAppScanner()->FeedSensorAdjustment();
            return 0;
        };
    } else {
        runner.m_connectCheck1 = job.connectionCheck;
        runner.m_registration = job.registration;
        runner.m_counterClearing = job.counterClearing;
        runner.m_scaleRate = job.scaleRate;
    }
    return runner.DoModal();
}

bool CAdjustmentRunner::RunLightAdjustment(ui::CDialog& owner, int mode, const std::string& waitText)
{
    CWaitDialog wait(&owner);
    wait.SetWaitText(waitText, false);
    // A failure has been shown by the wait window (a command error) and gives -1.
    const int result = wait.RunWork([mode] { return GetAppScanner()->DokotaiAdjustment(mode); });
    // Any nonzero result, not just -1, is logged with its mode and returned as false.
    if (result != 0)
        LogPrintf("The light adjustment (mode %d) did not complete: %d\n", mode, result);
    return result == 0;
}

bool CAdjustmentRunner::WaitForScannerReturn(ui::CDialog& owner, const std::string& text)
{
    CWaitDeviceArrival wait(&owner, CWaitDeviceArrival::kResetMode);
    wait.SetText(text);
    return wait.DoModal() == ui::IDOK;
}
