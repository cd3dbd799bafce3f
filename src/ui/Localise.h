#pragma once

#include "ui/DialogTemplate.h"

namespace ui {

class CDialog;

// Translates the dialog's caption and every non-empty text of its direct controls with
// LocalText, in template order. Empty texts (an empty edit) stay empty. Called by a
// dialog's OnInitDialog.
void LocaliseDialog(CDialog& dlg);

// The font the localised dialogs are built with: LocalText of "MS Sans Serif/8", the face
// before the first "/", the point size after it (8 when there is no "/").
DialogFont LocalisedDialogFont();

} // namespace ui
