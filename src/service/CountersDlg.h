#pragma once

#include "ui/Dialog.h"

#include <cstdint>

class CScannerKorvo;
class CServiceData;

// The usage counters of the service data page (template 198): show, set, and the roller
// reset. Every change is a read-modify-write of the whole page, after which the page is read
// again and shown; a failed command is shown in a message box.
class CCountersDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 198;
    explicit CCountersDlg(ui::CDialog* parent = nullptr);

    // Control ids of the template.
    static constexpr int IDC_TOTAL = 1253, IDC_JAM1 = 1140, IDC_JAM2 = 1141, IDC_JAM3 = 1142;
    static constexpr int IDC_REPLACE1 = 1144, IDC_REPLACE2 = 1145, IDC_REPLACE3 = 1146;
    static constexpr int IDC_ROLLER_FEED = 1147, IDC_ROLLER_COUNT = 1310;
    static constexpr int IDC_SET_TOTAL = 1052, IDC_SET_JAM1 = 3, IDC_SET_JAM2 = 4, IDC_SET_JAM3 = 5;
    static constexpr int IDC_SET_REPLACE1 = 7, IDC_SET_REPLACE2 = 8, IDC_SET_REPLACE3 = 9;
    static constexpr int IDC_SET_ROLLER_FEED = 11, IDC_SET_ALL = 6, IDC_RESET_ROLLER = 10;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnNotify(ui::CNotify& n) override;
    bool PreTranslateKey(ui::Key key, int focusId) override;

private:
    // Writes the rows whose mask bit is set, each from its edit field.
    void SetCounters(std::uint32_t mask);
    void ResetRoller();
    // Shows the page in every field but the rows of keepTyped (they keep what was typed).
    void ShowPage(const CServiceData& page, std::uint32_t keepTyped, bool withRollerFeed);
    // Reads the page the scanner now holds and shows it.
    void ShowWrittenPage(CScannerKorvo& scanner, std::uint32_t keepTyped);
    // The rows this user may write: the administrator's rows only when they are shown.
    std::uint32_t WritableRows() const;
};
