#pragma once

#include "ui/Dialog.h"

// The usage counters of the service data page (template 198): show, set, and the roller
// reset. Every change is a read-modify-write of the whole page; command errors are dropped.
class CCountersDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 198;
    explicit CCountersDlg(ui::CDialog* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
};
