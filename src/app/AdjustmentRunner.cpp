#include "app/AdjustmentRunner.h"

#include "presence/WaitDeviceArrival.h"
#include "app/base/LocText.h"
#include "ui/MessageBox.h"

void ShowFunctionNotAvailable(ui::CDialog& owner)
{
    ui::MessageBox(&owner, LocalText("This function is not available yet."), ui::ApplicationName(), ui::MB_OK);
}

int CUnavailableAdjustmentRunner::RunSteps(ui::CDialog& owner, const AdjustmentJob&)
{
    ShowFunctionNotAvailable(owner);
    return ui::IDCANCEL;
}

bool CUnavailableAdjustmentRunner::RunLightAdjustment(ui::CDialog& owner, int, const std::string&)
{
    ShowFunctionNotAvailable(owner);
    return false;
}

bool CUnavailableAdjustmentRunner::WaitForScannerReturn(ui::CDialog& owner, const std::string& text)
{
    CWaitDeviceArrival wait(&owner, CWaitDeviceArrival::kResetMode);
    wait.SetText(text);
    return wait.DoModal() == ui::IDOK;
}
