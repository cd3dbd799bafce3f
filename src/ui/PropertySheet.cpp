/*
 * Runs a wizard that shows one page at a time in a frame above its buttons. Button clicks reach
 * OnCommand, which lets the active page allow, refuse or redirect the step; page changes,
 * including the first page and SetActivePage, then go through Move. A page's OnKillActive and
 * OnSetActive bracket its time as the active one, and closing the sheet also sends the former
 * unless Finish has already done so.
 */
#include "ui/PropertySheet.h"

namespace ui {

namespace {

CDialogTemplate SheetTemplate(const std::string& title)
{
    CDialogTemplate t;
    t.caption = title;
    auto add = [&](int id, Kind kind, const char* caption, unsigned style, LayoutHint l) {
        CControlTemplate c;
        c.id = id;
        c.kind = kind;
        c.caption = caption;
        c.style = style;
        c.layout = l;
        t.controls.push_back(c);
    };
    add(kPageFrameId, Kind::Frame, "", StyleNone, {0, 0, 5, 1, 0, 0, 0});
    add(ID_WIZBACK, Kind::Button, "< &Back", StyleNone, {1, 1, 1, 1, 0, 0, 0});
    add(ID_WIZNEXT, Kind::Button, "&Next >", StyleDefault, {1, 2, 1, 1, 0, 0, 0});
    add(ID_WIZFINISH, Kind::Button, "Finish", StyleHidden, {1, 3, 1, 1, 0, 0, 0});
    add(IDCANCEL, Kind::Button, "Cancel", StyleNone, {1, 4, 1, 1, 0, 0, 0});
    return t;
}

} // namespace

CPropertySheet::CPropertySheet(const std::string& title) : CDialog(SheetTemplate(title)) {}

void CPropertySheet::AddPage(CPropertyPage& page)
{
    // Only the pointer is stored, so the page must outlive the sheet's use of it.
    page.m_sheet = this;
    m_pages.push_back(&page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

void CPropertySheet::SetWizardButtons(unsigned flags)
{
    // Kept even before the window exists; OnInitDialog applies it then.
    m_buttons = flags;
    if (!IsWindow())
        return;
    // Finish takes the place of Next, and a disabled Finish does so too. The default button
    // follows whichever is shown.
    const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    EnableItem(ID_WIZBACK, (flags & PSWIZB_BACK) != 0);
    ShowItem(ID_WIZNEXT, !finish);
    EnableItem(ID_WIZNEXT, (flags & PSWIZB_NEXT) != 0);
    ShowItem(ID_WIZFINISH, finish);
    EnableItem(ID_WIZFINISH, (flags & PSWIZB_FINISH) != 0);
    SetDefID(finish ? ID_WIZFINISH : ID_WIZNEXT);
}

bool CPropertySheet::OnInitDialog()
{
    // Comes before the first Move, so that buttons set by the first page's OnSetActive are not
    // overwritten.
    SetWizardButtons(m_buttons);
    m_active = -1;
    if (!m_pages.empty())
        Move(0, false);
    return true;
}

bool CPropertySheet::SetActivePage(int index)
{
    if (!GetPage(index))
        return false;
    Move(index, false);
    return true;
}

int CPropertySheet::IndexOfTemplate(int templateId) const
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<size_t>(i)]->Template().id == templateId)
            return i;
    return -1;
}

// Leaves the active page and enters the target. oldTold means that the caller has already had a
// yes from the old page's OnKillActive, which must not be asked twice for one step.
void CPropertySheet::Move(int target, bool oldTold)
{
    CPropertyPage* next = GetPage(target);
    if (!next)
        return;
    CPropertyPage* old = GetActivePage();
    // The page being left hears it first, whatever moves the sheet (and also when the active
    // page is entered anew: its work of the last activation ends before the next one starts).
    if (old && !oldTold && !old->OnKillActive())
        return;
    if (target == m_active) {
        // A page that refuses to be entered anew stays shown as it is.
        next->OnSetActive();
        return;
    }
    // A page gets its window on its first visit and is only hidden when left, so a later visit
    // finds the same window.
    if (!next->IsWindow())
        CreateChild(*next, kPageFrameId);
    if (!next->OnSetActive()) {
        if (old)
            next->ShowWindow(false);
        return;
    }
    if (old)
        old->ShowWindow(false);
    next->ShowWindow(true);
    m_active = target;
}

bool CPropertySheet::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return false;
    CPropertyPage* page = GetActivePage();
    switch (id) {
    case ID_WIZBACK:
    case ID_WIZNEXT: {
        if (!page)
            return true;
        // Next asks the page for leave before OnWizardNext runs, and so tells Move not to ask
        // again. Back leaves the question to Move, after OnWizardBack has chosen the target.
        if (id == ID_WIZNEXT && !page->OnKillActive())
            return true;
        const int r = id == ID_WIZBACK ? page->OnWizardBack() : page->OnWizardNext();
        if (r == -1)
            return true;
        // From page 2, an answer of 0 leads to page 1 or 3; another value is looked up as a
        // template id. A step past either end or an unknown id gives an index that GetPage
        // rejects, so the sheet stays put.
        const int target = r == 0 ? m_active + (id == ID_WIZBACK ? -1 : 1) : IndexOfTemplate(r);
        if (target != m_active && GetPage(target))
            Move(target, id == ID_WIZNEXT);
        return true;
    }
    case ID_WIZFINISH:
        if (!page || (page->OnKillActive() && page->OnWizardFinish())) {
            // Set before EndDialog, so that OnDestroyBegin does not send this page a second
            // OnKillActive.
            m_leftOnFinish = page != nullptr;
            EndDialog(ID_WIZFINISH);
        }
        return true;
    case IDCANCEL:
        if (!page || page->OnQueryCancel())
            EndDialog(IDCANCEL);
        return true;
    default:
        return false;
    }
}

void CPropertySheet::OnDestroyBegin()
{
    // Closing leaves the active page too; its answer cannot keep a closing sheet open.
    if (CPropertyPage* page = GetActivePage(); page && !m_leftOnFinish)
        page->OnKillActive();
}

void CPropertySheet::OnDestroy()
{
    // Clears the state of this run, so that the next one starts without an active page.
    m_active = -1;
    m_leftOnFinish = false;
}

} // namespace ui
