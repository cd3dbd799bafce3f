#pragma once

#include <string>

namespace ui {
class CDialog;
}

// Runs the inspection wizard for the connected scanner: its pages in their order (the
// ultrasonic page only for a unit with that sensor), then one record of the unit in
// "units.log". Returns the sheet's result.
struct InspectionWizardRun {
    bool hasUltrasonicSensor = true;
    std::string title;           // the sheet's caption
    bool asMainWindow = false;   // the inspector's own screen, not a dialog of the main one
};

int RunInspectionWizard(const InspectionWizardRun& run);
