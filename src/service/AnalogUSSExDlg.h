#pragma once

#include "service/AnalogPage.h"

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

// The ultrasonic sensor page of the analog monitor (template 184): the sonic, noise and
// paper-detection levels of the 128-byte ultrasonic block as bars and two hexadecimal digits,
// the detector's decisions as lamps, and the three levels over time in a graph.
class CAnalogUSSExDlg : public CAnalogPage {
public:
    static constexpr int kTemplateId = 184;
    static constexpr std::size_t kBlockSize = 128;
    static constexpr int IDC_DETECT = 1266, IDC_BY_LEVEL = 1267, IDC_BY_PHASE = 1268, IDC_DETECT_PAPER = 1269;
    static constexpr int IDC_BY_LEVEL_LABEL = 1293;
    static constexpr int IDC_SONIC_LABEL = 1294, IDC_SONIC_BAR = 1274, IDC_SONIC = 1270;
    static constexpr int IDC_NOISE_LABEL = 1295, IDC_NOISE_BAR = 1273, IDC_NOISE = 1271;
    static constexpr int IDC_PAPER_BAR = 1275, IDC_PAPER = 1272;
    static constexpr int IDC_PHASE0 = 1276; // eight phase pictures, 1276 to 1283
    static constexpr int IDC_GRAPH = 1299;
    static constexpr int kLampOn = 187, kLampOff = 186;
    static constexpr std::size_t kGraphPoints = 100;

    explicit CAnalogUSSExDlg(ui::CDialog* parent = nullptr);

    void ShowBlock(std::span<const std::uint8_t> block) override;
    void ShowInactive() override;

    // Blocks shown since the page opened.
    long long Blocks() const { return m_blocks; }

protected:
    bool OnInitDialog() override;

private:
    void ShowLevel(int barId, int textId, std::uint8_t value);

    // Sonic, noise and paper-detection level, oldest first.
    std::array<std::deque<double>, 3> m_history;
    long long m_blocks = 0;
};
