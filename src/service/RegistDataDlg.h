#pragma once

#include "ui/Dialog.h"

// The scanner's main registration data, shown as signed numbers (template 205). Its "&Set"
// stays disabled: nothing is written from here.
class CRegistDataDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 205;
    static constexpr int IDC_FIRST = 1275;
    static constexpr int IDC_SECOND = 1167;
    static constexpr int IDC_SET = 1;
    static constexpr int IDC_CLOSE = 2;

    explicit CRegistDataDlg(ui::CDialog* parent = nullptr);

protected:
    bool OnInitDialog() override;
};
