/*
 * Turns each ultrasonic block of the monitor's poll into bars, hexadecimal texts, lamps and a
 * three-curve graph. OnInitDialog sets the bars to the full range of a byte and enables the level
 * controls. ShowBlock then updates the page from fixed byte positions and extends a rolling
 * history that feeds the graph, while ShowInactive blanks and disables the readings but leaves the
 * history and the block count alone.
 */
#include "service/AnalogUSSExDlg.h"

#include "ui/Localise.h"

#include <cstdio>

namespace {

// Where the levels and decisions sit in the ultrasonic block.
constexpr std::size_t kSonicByte = 7;
constexpr std::size_t kNoiseByte = 8;
constexpr std::size_t kPaperSonicByte = 10;
constexpr std::size_t kDecisionByte = 42;
constexpr std::uint8_t kDetectBit = 0x80;
constexpr std::uint8_t kByLevelBit = 0x08;
constexpr std::uint8_t kDetectPaperBit = 0x04;

constexpr int kLevelControls[] = {CAnalogUSSExDlg::IDC_BY_LEVEL_LABEL, CAnalogUSSExDlg::IDC_SONIC_LABEL,
                                  CAnalogUSSExDlg::IDC_SONIC_BAR,      CAnalogUSSExDlg::IDC_SONIC,
                                  CAnalogUSSExDlg::IDC_NOISE_LABEL,    CAnalogUSSExDlg::IDC_NOISE_BAR,
                                  CAnalogUSSExDlg::IDC_NOISE};

} // namespace

CAnalogUSSExDlg::CAnalogUSSExDlg(ui::CDialog* parent) : CAnalogPage(kTemplateId, parent) {}

bool CAnalogUSSExDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);
    for (int id : {IDC_SONIC_BAR, IDC_NOISE_BAR, IDC_PAPER_BAR})
        Item(id).SetRange(0, 255);
    for (int id : kLevelControls)
        EnableItem(id, true);
    return true;
}

void CAnalogUSSExDlg::ShowLevel(int barId, int textId, std::uint8_t value)
{
    Item(barId).SetPos(value);
    char text[4];
    // Two digits and the terminating null take three of the four bytes: 10 gives "0A" and 255
    // gives "FF".
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    // A repeated value leaves the text control untouched.
    if (GetDlgItemText(textId) != text)
        SetDlgItemText(textId, text);
}

void CAnalogUSSExDlg::ShowBlock(std::span<const std::uint8_t> block)
{
    // A short block is dropped whole, before it is counted or reaches the history, so byte 42 is
    // within range below.
    if (block.size() < kBlockSize)
        return;
    ++m_blocks;
    ShowLevel(IDC_SONIC_BAR, IDC_SONIC, block[kSonicByte]);
    ShowLevel(IDC_NOISE_BAR, IDC_NOISE, block[kNoiseByte]);
    ShowLevel(IDC_PAPER_BAR, IDC_PAPER, block[kPaperSonicByte]);
    const std::uint8_t decisions = block[kDecisionByte];
    Item(IDC_DETECT_PAPER).SetPicture(decisions & kDetectPaperBit ? kLampOn : kLampOff);
    Item(IDC_BY_LEVEL).SetPicture(decisions & kByLevelBit ? kLampOn : kLampOff);
    Item(IDC_BY_PHASE).SetPicture(kLampOff);
    Item(IDC_DETECT).SetPicture(decisions & kDetectBit ? kLampOn : kLampOff);

    const std::size_t bytes[] = {kSonicByte, kNoiseByte, kPaperSonicByte};
    ui::GraphData graph;
    for (std::size_t c = 0; c < m_history.size(); ++c) {
        m_history[c].push_back(block[bytes[c]]);
        // One value goes in per block, so dropping one is enough to hold each curve at its latest
        // 100 points.
        if (m_history[c].size() > kGraphPoints)
            m_history[c].pop_front();
        graph.curves.emplace_back(m_history[c].begin(), m_history[c].end());
    }
    Item(IDC_GRAPH).SetGraph(std::move(graph));
}

void CAnalogUSSExDlg::ShowInactive()
{
    for (int id : {IDC_DETECT, IDC_BY_LEVEL, IDC_BY_PHASE, IDC_DETECT_PAPER})
        Item(id).SetPicture(kLampOff);
    for (int id : {IDC_SONIC_BAR, IDC_NOISE_BAR, IDC_PAPER_BAR})
        Item(id).SetPos(0);
    for (int id : {IDC_SONIC, IDC_NOISE, IDC_PAPER})
        SetDlgItemText(id, "");
    for (int id : kLevelControls)
        EnableItem(id, false);
    // These are not in kLevelControls, so they are disabled separately.
    for (int id : {IDC_PAPER_BAR, IDC_PAPER, IDC_GRAPH})
        EnableItem(id, false);
}
