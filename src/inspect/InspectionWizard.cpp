/*
 * Builds the wizard's pages, runs them in a modal sheet and then writes one record of the unit.
 * The pages share one result set, from which the record is made once the sheet is gone. The record
 * is appended whatever the sheet returned, a cancelled run included.
 */
#include "inspect/InspectionWizard.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "app/base/UserRole.h"
#include "inspect/PspCmosCheckDlg.h"
#include "inspect/PspFinalPageDlg.h"
#include "inspect/PspFirmwareVersionCheckDlg.h"
#include "inspect/PspMotorCheckDlg.h"
#include "inspect/PspSensorCheckDlg.h"
#include "inspect/PspUssCheckDlg.h"
#include "inspect/ResultSet.h"
#include "inspect/UnitRecord.h"
#include "platform/Clock.h"
#include "ui/MessageBox.h"
#include "ui/PropertySheet.h"
#include "ui/WindowManager.h"

#include <memory>
#include <vector>

int RunInspectionWizard(const InspectionWizardRun& run)
{
    // The pages hold a reference to this set, and a check stopped by a page's destructor may still
    // write to it; declared first, it is destroyed last.
    CResultSet results;
    std::vector<std::unique_ptr<CCheckTemplatePropertyPage>> pages;
    pages.push_back(std::make_unique<CPspSensorCheckDlg>(results));
    if (run.hasUltrasonicSensor)
        pages.push_back(std::make_unique<CPspUssCheckDlg>(results));
    pages.push_back(std::make_unique<CPspMotorCheckDlg>(results));
    pages.push_back(std::make_unique<CPspCmosCheckDlg>(results));
    pages.push_back(std::make_unique<CPspFirmwareVersionCheckDlg>(results, run.hasUltrasonicSensor));
    pages.push_back(std::make_unique<CPspFinalPageDlg>(results));

    UnitRecord record;
    // Only the pages of this run are listed, so a unit without the ultrasonic page has no entry
    // for that check.
    for (const auto& page : pages)
        if (!page->GetCheckName().empty())
            record.checks.push_back(page->GetCheckName());

    int result = 0;
    {
        // The inner scope destroys the sheet before the pages it was given by reference.
        ui::CPropertySheet sheet(run.title);
        for (auto& page : pages)
            sheet.AddPage(*page);
        sheet.SetWizardMode();
        auto& wm = ui::CWindowManager::Get();
        if (run.asMainWindow)
            wm.SetMainWindow(&sheet);
        result = sheet.DoModal();
        // If another window has become the main one meanwhile, it is left in place.
        if (run.asMainWindow && wm.MainWindow() == &sheet)
            wm.SetMainWindow(nullptr);
    }
    // The pages' check threads have ended with the sheet: the results are final.
    record.when = platform::GetClock().LocalNow();
    record.role = UnitRecordRoleWord(GetUserRole());
    if (CScannerKorvo* scanner = GetAppScanner()) {
        record.model = scanner->GetModelName();
        IgnoreCmdError("reading the serial number for the unit record",
                       [&] { record.serial = scanner->GetSerialNumber(); });
    }
    std::string error;
    // A failed write is only shown to the user; the sheet's result is returned either way.
    if (!AppendUnitRecord(UnitLogFile(), record.Line(results), error))
        ui::MessageBox(nullptr, LocalText("The unit record could not be written.") + "\n" + error,
                       ui::ApplicationName(), ui::MB_OK | ui::MB_ICONERROR);
    return result;
}
