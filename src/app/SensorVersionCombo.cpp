/*
 * Keeps a combo box and the scanner's stored sensor version in step, with the item index serving
 * as the version number. Build must have filled the combo first, because reading a version back is
 * checked against its item count. Reads and writes to the scanner run inside one error wrapper.
 */
#include "app/SensorVersionCombo.h"

#include "Scanner/ScannerKorvo.h"
#include "link/CmdError.h"
#include "ui/Control.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"

#include <cstdint>
#include <utility>

namespace sensorversion {

void Build(ui::CControl& combo, const std::vector<std::string>& texts)
{
    combo.ResetContent();
    combo.SetImageList({kFirstImage, kFirstImage + 1, kFirstImage + 2});
    for (std::size_t i = 0; i < texts.size(); ++i)
        combo.AddString(texts[i], static_cast<int>(i));
}

namespace {

void ShowVersion(ui::CControl& combo, CScannerKorvo& scanner)
{
    auto [first, second] = scanner.GetSensorType();
    int a = first, b = second;
    // Each copy is limited before the two are compared: with three items, 5 and 0 become 0 and 0,
    // while 1 and 2 differ and also end at 0.
    if (a >= combo.Count())
        a = 0;
    if (b >= combo.Count())
        b = 0;
    // The two copies must agree; otherwise the version is not known.
    if (a != b)
        a = 0;
    combo.SetCurSel(a);
}

template <class Work>
void ShowingErrors(ui::CDialog& owner, Work&& work)
{
    if (const auto error = CatchCmdError(std::forward<Work>(work)))
        ui::MessageBox(&owner, error->GetMessageText(), "", ui::MB_OK | ui::MB_TOPMOST);
}

} // namespace

void Show(ui::CDialog& owner, int comboId, CScannerKorvo& scanner)
{
    ShowingErrors(owner, [&] { ShowVersion(owner.Item(comboId), scanner); });
}

void Store(ui::CDialog& owner, int comboId, CScannerKorvo& scanner)
{
    ui::CControl& combo = owner.Item(comboId);
    const int index = combo.CurSel();
    if (index < 0 || index > 2)
        return;
    ShowingErrors(owner, [&] {
        const auto value = static_cast<std::uint8_t>(index);
        // The read-back shares the wrapper with the write, so a command error in the write skips
        // it and leaves the selection as the user made it.
        scanner.SetSensorType(value, value);
        ShowVersion(combo, scanner);
    });
}

} // namespace sensorversion
