#pragma once

#include "ui/Dialog.h"

#include <string>

namespace ui {

// Asks for the access code: one edit field with hidden characters, "OK" and "Cancel".
// DoModal returns IDOK with the typed text in Password(), anything else when given up.
class CPasswordDialog : public CDialog {
public:
    static constexpr int IDD = 140;
    static constexpr int IDC_PASSWORD = 1000;

    explicit CPasswordDialog(CDialog* parent = nullptr);
    const std::string& Password() const { return m_password; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::string m_password;
};

} // namespace ui
