#pragma once

#include "ui/Dialog.h"

#include <string>

// An identifier of at most 8 characters (template 162). The text is taken on "OK" and not
// used further: nothing reaches the scanner.
class CTempDescriptorIDDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 162;
    static constexpr int IDC_ID = 1166;

    explicit CTempDescriptorIDDlg(ui::CDialog* parent = nullptr);

    // The text of the last "OK".
    const std::string& Id() const { return m_id; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::string m_id;
};
