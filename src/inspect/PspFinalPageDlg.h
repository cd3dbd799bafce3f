#pragma once

#include "inspect/CheckProcStatusManager.h"
#include "inspect/CheckTemplatePropertyPage.h"

// The last page: the verdict of the run in large letters, with the firmware revision and the
// main board's part number.
class CPspFinalPageDlg : public CCheckTemplatePropertyPage {
public:
    static constexpr int kTemplateId = 1191;
    static constexpr int IDC_VERDICT = 1305;

    explicit CPspFinalPageDlg(CResultSet& results);

protected:
    bool OnSetActive() override;

private:
    void ShowVerdict();

    CCheckProcStatusManager m_messenger;
};
