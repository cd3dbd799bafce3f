#pragma once

#include "ui/Dialog.h"

// The about box (template 100): product, version and copyright.
class CAboutDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 100;
    explicit CAboutDlg(ui::CDialog* parent = nullptr);

protected:
    bool OnInitDialog() override;
};
