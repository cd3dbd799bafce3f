#include "tooldlg/ScannerCfgValueDlg.h"

#include "tooldlg/ScannerCfg.h"

#include <cstdint>

CScannerCfgValueDlg::CScannerCfgValueDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

void CScannerCfgValueDlg::ShowValue(std::uint32_t value)
{
    m_value = value;
    SetDlgItemText(IDC_VALUE, FormatCfgValue(value, m_hex));
}

std::optional<std::uint32_t> CScannerCfgValueDlg::EditedValue(std::uint32_t maxValue) const
{
    return ParseCfgValue(GetDlgItemText(IDC_VALUE), m_hex, maxValue);
}

bool CScannerCfgValueDlg::OnCommand(int id, int code)
{
    if (id == IDC_VALUE && code == ui::EN_CHANGE) {
        // Text that is no number leaves the held value as it was; "&Set" refuses it.
        if (auto v = EditedValue(UINT32_MAX))
            m_value = *v;
        return true;
    }
    if ((id == IDC_HEX || id == IDC_DEC) && code == ui::BN_CLICKED) {
        const bool hex = IsDlgButtonChecked(IDC_HEX) != 0;
        if (hex == m_hex)
            return true;
        // A number is shown again in the new base; anything else stays as typed.
        const bool isNumber = EditedValue(UINT32_MAX).has_value();
        m_hex = hex;
        if (isNumber)
            ShowValue(m_value);
        return true;
    }
    return false;
}
