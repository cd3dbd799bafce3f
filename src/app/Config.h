#pragma once

#include "ui/Dialog.h"

#include <string>
#include <vector>

class CCmdError;

// The device search at the start of a cycle: connect to the first accepted scanner; while
// none answers, show "No Devices Found." with "&Rescan" (template 103). A scanner another
// program holds is named with its holder ("korvotool (pid 4711) is using ...") in a box with
// "&Wait" (try again) and "Cancel" (give up, as closing the search does), captioned as the
// search is.
class CConfig : public ui::CDialog {
public:
    static constexpr int kTemplateId = 103;
    static constexpr int kRescanId = 1000;
    static constexpr int kWaitId = ui::IDRETRY;

    explicit CConfig(ui::CDialog* parent = nullptr);

    // The accepted still-image device names, in search order; filled before SearchScanner.
    std::vector<std::string>& Names() { return m_names; }

    // True once the application's scanner is connected; false when the user gave up.
    bool SearchScanner();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    // True when the user chose to try again.
    bool AskToWaitForHolder(const CCmdError& inUse);

    std::vector<std::string> m_names;
};
