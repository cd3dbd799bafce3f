#pragma once

#include "tooldlg/ScannerCfg.h"
#include "tooldlg/ScannerCfgValueDlg.h"
#include "ui/Dialog.h"

// The scanner's configuration items of paper and double-feed detection (template 192): one
// item at a time is read ("&Get") and written ("&Set") in hexadecimal or decimal. A value that
// is no number of the chosen base or does not fit the item is refused before anything is
// sent; after a write the item is read back, so the dialog shows what the scanner holds.
class CScannerCfgDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 192;
    static constexpr int IDC_ITEMS = 1234;
    static constexpr int IDC_PANEL_FRAME = 1243;
    static constexpr int IDC_SET = 2;
    static constexpr int IDC_GET = 3;
    static constexpr int IDC_CLOSE = 8;
    static constexpr int IDC_STATUS = 1020;

    explicit CScannerCfgDlg(ui::CDialog* parent = nullptr);

    const CScannerCfgList& Items() const { return m_items; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnClose() override { EndDialog(ui::IDCANCEL); }
    bool PreTranslateKey(ui::Key key, int focusId) override;

private:
    CScannerCfg* Selected();
    void ShowItem(const CScannerCfg& item);
    // Reads the item into its bytes; false (after showing why) when the scanner refused.
    bool ReadItem(CScannerCfg& item);
    void Get();
    void Set();

    CScannerCfgList m_items;
    CScannerCfgValueDlg m_valuePanel;
};
