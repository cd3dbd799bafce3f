#pragma once

#include "ui/Dialog.h"

namespace ui {

class CPropertySheet;

// One page of a property sheet in wizard mode, built from its own template (own font).
class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(int templateId);
    explicit CPropertyPage(CDialogTemplate t);

    CPropertySheet* GetSheet() const { return m_sheet; }

    // The page becomes the active one; false keeps it from being shown.
    virtual bool OnSetActive() { return true; }
    // The page is being left: by any page change, by being entered anew, or by the sheet's
    // close. False keeps it (a closing sheet closes all the same).
    virtual bool OnKillActive() { return true; }
    // 0 goes to the previous / next page, -1 stays, any other value is the template id of
    // the page to go to.
    virtual int OnWizardBack() { return 0; }
    virtual int OnWizardNext() { return 0; }
    // True lets Finish end the wizard.
    virtual bool OnWizardFinish() { return true; }
    // True lets Cancel end the wizard.
    virtual bool OnQueryCancel() { return true; }

private:
    CPropertySheet* m_sheet = nullptr;
    friend class CPropertySheet;
};

} // namespace ui
