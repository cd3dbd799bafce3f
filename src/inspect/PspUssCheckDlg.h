#pragma once

#include "inspect/CheckProcStatusManager.h"
#include "inspect/CheckTemplatePropertyPage.h"
#include "inspect/LevelJudge.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CInspectSettings;

// The ultrasonic double-feed sensor page: the sonic and noise levels must stay within their
// limits long enough; the check fails by itself when they never do.
class CPspUssCheckDlg : public CCheckTemplatePropertyPage {
public:
    static constexpr int kTemplateId = 1187;
    static constexpr int kDisplayTimer = 100;
    static constexpr unsigned kDisplayMs = 100;
    static constexpr std::size_t kAnswerSize = 128;
    static constexpr int IDC_DETECT = 1266, IDC_BY_LEVEL = 1269;
    static constexpr int IDC_SONIC_BAR = 1274, IDC_SONIC_TEXT = 1270;
    static constexpr int IDC_NOISE_BAR = 1273, IDC_NOISE_TEXT = 1271;
    static constexpr int kLampRed = 187, kLampGrey = 186;

    explicit CPspUssCheckDlg(CResultSet& results);

    std::string GetCheckName() const override { return "USS Check"; }
    bool IsAutoNext() const override { return true; }
    bool IsOkRecorded() const override { return true; }
    int DoCheck() override;

    // The judge's limits from the settings, for a model of the third group or not.
    static CLevelJudge::Limits ReadLimits(const CInspectSettings& settings, bool group3);

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;

private:
    void ShowLevels();
    void SetHexText(int id, std::uint8_t value);

    CUssStatusMessanger m_messenger;
    std::mutex m_copyLock;
    std::vector<std::uint8_t> m_copy; // the last full answer, for the display
};
