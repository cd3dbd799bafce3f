#pragma once

#include "ui/Dialog.h"

#include <cstdint>
#include <optional>
#include <string>

// The feed-tray sensor's reference value, read and set by hand (template 179). Text that is
// not a whole number from 0 to 65535 is refused with a message and nothing is sent. "&Set"
// carries the Cancel command, so Escape and the close box set the value too; only "&Close"
// and Enter end the dialog.
class CFeedSensorAdjustmentDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 179;
    static constexpr int IDC_VALUE = 1212;
    static constexpr int IDC_SET = 2;
    static constexpr int IDC_CLOSE = 1;
    static constexpr int IDC_SENSOR_VALUE = 1167;

    explicit CFeedSensorAdjustmentDlg(ui::CDialog* parent = nullptr);

    // The reference value a text stands for, or nothing when it is none.
    static std::optional<std::uint16_t> ParseReference(const std::string& text);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void ShowReference();
    void Set();
};
