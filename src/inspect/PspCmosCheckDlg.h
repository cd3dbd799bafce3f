#pragma once

#include "inspect/CheckProcStatusManager.h"
#include "inspect/CheckTemplatePropertyPage.h"

#include <array>
#include <cstdint>
#include <string>

class CSumBuf;

// The CMOS page: lights each LED of the two contact image sensors alone and checks that only
// the matching colour channel of the matching side sees light (the LED response test).
class CPspCmosCheckDlg : public CCheckTemplatePropertyPage {
public:
    static constexpr int kTemplateId = 1189;
    // Channel index = side + 2 x colour, as the line-average profile holds them.
    static constexpr std::array<const char*, 6> kChannelNames{"Front Red",  "Back Red",  "Front Green",
                                                              "Back Green", "Front Blue", "Back Blue"};

    struct Range {
        std::uint32_t min, max;
    };
    // Counts, for each of the six channels of the profile, the pixels outside their range;
    // each one is logged.
    static std::array<std::uint32_t, 6> CountOutOfRange(const CSumBuf& profile, const std::array<Range, 6>& ranges);
    // Whether a channel fails: more pixels out of range than the allowed percentage of n.
    static bool ChannelFails(std::uint32_t count, std::uint32_t n, int rateMaxPercent);

    explicit CPspCmosCheckDlg(CResultSet& results);

    std::string GetCheckName() const override { return "CMOS Check"; }
    bool IsAutoNext() const override { return true; }
    bool IsOkRecorded() const override { return true; }
    int DoCheck() override;

private:
    int TestLeds();
    void WriteResponseFile(const std::string& channel, const CSumBuf& profile) const;

    CCmosCheckStatusMessanger m_messenger;
};
