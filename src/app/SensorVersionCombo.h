#pragma once

#include <string>
#include <vector>

class CScannerKorvo;
namespace ui {
class CControl;
class CDialog;
}

// The image sensor version as a combo box of three pictured items (versions 0, 1, 2), as the
// main dialog and the factory screen show it for the group 2 models.
namespace sensorversion {

// The three 48 x 48 pictures of bitmap 1338.
constexpr int kFirstImage = 13380;
// Firmware revisions from this one on (compared byte-wise) keep the version.
constexpr const char* kMinFirmware = "0.08";

// Fills the combo with one item per text, item i with picture i.
void Build(ui::CControl& combo, const std::vector<std::string>& texts);
// Selects the scanner's version: a value beyond the items, or two copies that differ, give 0.
// A command error is shown in a message box owned by the dialog (no caption, top-most).
void Show(ui::CDialog& owner, int comboId, CScannerKorvo& scanner);
// Writes the selected version (both copies) and shows what the scanner holds then. A
// selection outside 0-2 does nothing. A command error is shown as by Show.
void Store(ui::CDialog& owner, int comboId, CScannerKorvo& scanner);

} // namespace sensorversion
