#pragma once

#include "inspect/CheckProcStatusManager.h"
#include "inspect/CheckTemplatePropertyPage.h"

// The motor page: runs the feed motor and the separation motor in turn and asks the
// inspector whether each one moves (message boxes on the dialog thread).
class CPspMotorCheckDlg : public CCheckTemplatePropertyPage {
public:
    static constexpr int kTemplateId = 1188;
    static constexpr int kStartTimer = 100;
    static constexpr unsigned kStartMs = 1000;
    // The pause after the questions, before the result counts (the dialog thread never sleeps).
    static constexpr int kResultTimer = 101;

    explicit CPspMotorCheckDlg(CResultSet& results);

    std::string GetCheckName() const override { return "Motor Check"; }

protected:
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(int id) override;

private:
    void RunMotorCheck();

    void RecordAnswers();

    CMotorCheckStatusMessanger m_messenger;
    bool m_allYes = false;
};
