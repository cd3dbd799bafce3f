#pragma once

#include "ui/Dialog.h"

namespace ui {

// The child dialog hosted in the all-controls dialog's frame. A message kSetValue sent to
// it shows wParam and answers wParam * 2.
class CAllControlsChildDlg : public CDialog {
public:
    static constexpr int IDD = 9001;
    static constexpr unsigned kSetValue = WM_APP + 1;
    CAllControlsChildDlg();

protected:
    LResult OnMessage(unsigned msg, WParam wParam, LParam lParam) override;
};

// A dialog with one control of every kind, for tests and screenshots only. Its behaviour:
// "Push" asks an OK/Cancel question and shows the answer in 116; "Browse..." asks for a
// file and shows it in 114; the track bar shows its position in 132; the scroll bar follows
// its notifications; a 100 ms timer fills the progress bar and shows its position in 144;
// F1 shows a help message box; list and combo selections show in 117.
class CAllControlsDlg : public CDialog {
public:
    static constexpr int IDD = 9000;
    static constexpr int kHelpCommand = 9100;
    CAllControlsDlg();
    CAllControlsChildDlg& Child() { return m_child; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnTimer(int id) override;
    void OnScroll(int id, ScrollCode code, int pos) override;
    void OnNotify(CNotify& n) override;

private:
    CAllControlsChildDlg m_child;
};

} // namespace ui
