#pragma once

#include "ui/Dialog.h"

#include <cstdint>
#include <optional>

// The single-value editor of the configuration dialog (template 191): one unsigned value in
// edit 4000, shown in hexadecimal or decimal as the radio buttons choose.
class CScannerCfgValueDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 191;
    static constexpr int IDC_VALUE = 4000;
    static constexpr int IDC_HEX = 1085;
    static constexpr int IDC_DEC = 1086;

    explicit CScannerCfgValueDlg(ui::CDialog* parent = nullptr);

    // Holds and shows the value in the chosen base.
    void ShowValue(std::uint32_t value);
    // The edit's text as a value of at most maxValue in the chosen base; empty when it is none.
    std::optional<std::uint32_t> EditedValue(std::uint32_t maxValue) const;
    bool Hex() const { return m_hex; }

protected:
    bool OnCommand(int id, int code) override;

private:
    std::uint32_t m_value = 0;
    bool m_hex = true;
};
