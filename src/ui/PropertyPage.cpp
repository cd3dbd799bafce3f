/*
 * Builds a wizard page from a stored or a given template.
 */
#include "ui/PropertyPage.h"

namespace ui {

CPropertyPage::CPropertyPage(int templateId) : CDialog(LoadDialogTemplate(templateId)) {}

CPropertyPage::CPropertyPage(CDialogTemplate t) : CDialog(std::move(t)) {}

} // namespace ui
