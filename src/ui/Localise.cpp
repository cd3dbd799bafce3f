#include "ui/Localise.h"

#include "app/base/LocText.h"
#include "ui/Dialog.h"


namespace ui {

void LocaliseDialog(CDialog& dlg)
{
    if (!dlg.Caption().empty())
        dlg.SetWindowText(LocalText(dlg.Caption()));
    for (const auto& c : dlg.Controls()) {
        // A list's window text is empty; a combo's is its selection, which LocalText of
        // the item text would not change in the control's list, so leave those alone.
        if (c->GetKind() == Kind::Combo || c->GetKind() == Kind::ComboEx || c->GetKind() == Kind::ListView)
            continue;
        const std::string text = c->Text();
        if (!text.empty())
            c->SetText(LocalText(text));
    }
}

DialogFont LocalisedDialogFont()
{
    const LocalFont f = LocalDialogFont();
    return DialogFont{f.face, f.pointSize};
}

} // namespace ui
