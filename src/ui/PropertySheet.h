#pragma once

#include "ui/Dialog.h"
#include "ui/PropertyPage.h"

#include <string>
#include <vector>

namespace ui {

constexpr int kPageFrameId = 0x3020;

// A property sheet in wizard mode: the active page in a frame, and the buttons Back,
// Next (or Finish) and Cancel. DoModal returns ID_WIZFINISH or IDCANCEL.
class CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(const std::string& title);

    void AddPage(CPropertyPage& page);
    void SetWizardMode() { m_wizard = true; }
    bool IsWizard() const { return m_wizard; }
    // PSWIZB_* flags; called by the active page, usually from OnSetActive.
    void SetWizardButtons(unsigned flags);
    unsigned WizardButtons() const { return m_buttons; }

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return m_active; }
    CPropertyPage* GetActivePage() const { return GetPage(m_active); }
    // Leaves the active page (which may refuse) and enters the page at index; the active
    // page's own index enters it anew.
    bool SetActivePage(int index);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnDestroyBegin() override;
    void OnDestroy() override;

private:
    int IndexOfTemplate(int templateId) const;
    // Makes the page at target active; the active page is told it is left first unless
    // oldTold (Next and Finish have asked it already). The active page itself is entered anew.
    void Move(int target, bool oldTold);

    std::vector<CPropertyPage*> m_pages;
    int m_active = -1;
    unsigned m_buttons = PSWIZB_NEXT;
    bool m_wizard = false;
    bool m_leftOnFinish = false; // Finish has told the active page it is left
};

} // namespace ui
