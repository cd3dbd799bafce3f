/*
 * Builds the status block from base levels, the paper path's state and seeded noise, then lets
 * overrides win: a queued value beats a pinned one, which beats the computed level.
 */
#include "vscanner/SensorStatus.h"

namespace vscanner {

CSensorStatus::CSensorStatus(const CPaperPath& paper, CSeededRandom& random) : m_paper(paper), m_random(random) {}

std::vector<std::uint8_t> CSensorStatus::Block()
{
    const bool onTray = m_paper.HasTrayDocument();
    const bool inPath = m_paper.SheetState() != CPaperPath::Place::None;
    // Base levels of the sixteen channels: reflective sensors, temperatures, supply rails.
    std::array<int, 16> v{0x12, 0x34, onTray ? 0xC8 : 0x28, inPath ? m_paperAverage : 0x30, 0x80, 0x7E, 0x55,
                          0x56, 0xA0, 0x40, 0x3C, 0x66, 0x90, 0x21, 0x0F, 0x77};
    if (m_monitor) {
        v[3] = inPath ? 0x6B : 0x60;  // raw receiver level instead of the average
    }
    std::vector<std::uint8_t> out(16);
    for (std::size_t i = 0; i < 16; ++i) {
        // Channels 0 and 1 carry no noise. The others draw even when pinned, so pinning one does
        // not shift the random sequence for the rest.
        const int noisy = i < 2 ? v[i] : v[i] + m_random.Between(-1, 1);
        out[i] = m_pinned[i] ? *m_pinned[i] : static_cast<std::uint8_t>(noisy);
        if (!m_sequences[i].empty()) {
            out[i] = m_sequences[i].front();
            m_sequences[i].pop_front();
        }
    }
    return out;
}

} // namespace vscanner
