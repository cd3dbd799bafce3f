#pragma once

#include "vscanner/PaperPath.h"
#include "vscanner/SeededRandom.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace vscanner {

// The 16-byte sensor status block (FFh 55h) and the feed sensor values (FFh 4Dh/4Eh/4Fh).
// Every channel has a plausible A/D value with a little seeded noise: byte 2 is the tray
// (feed) sensor, byte 3 the paper-detect / double-feed average (below 80 with no paper).
// Monitor mode (C9h) shows the raw double-feed receiver on byte 3 instead.
class CSensorStatus {
public:
    CSensorStatus(const CPaperPath& paper, CSeededRandom& random);

    std::vector<std::uint8_t> Block();
    void Pin(int index, std::uint8_t value) { m_pinned.at(static_cast<std::size_t>(index)) = value; }
    // The channel reads these values, one per block, before it goes back to its own.
    void PinSequence(int index, const std::vector<std::uint8_t>& values)
    {
        m_sequences.at(static_cast<std::size_t>(index)).assign(values.begin(), values.end());
    }
    void Unpin()
    {
        m_pinned.fill(std::nullopt);
        for (auto& s : m_sequences)
            s.clear();
    }
    void SetMonitorMode(bool on) { m_monitor = on; }
    // What the double-feed receiver averages to while paper is in the path (byte 3).
    void SetPaperAverage(std::uint8_t level) { m_paperAverage = level; }

    std::uint16_t FeedSensorValue() const { return m_feedValue; }
    void SetFeedSensorValue(std::uint16_t v) { m_feedValue = v; }
    std::uint16_t FeedSensorReference() const { return m_feedReference; }
    void SetFeedSensorReference(std::uint16_t v) { m_feedReference = v; }
    void PowerOn() { m_monitor = false; }

private:
    const CPaperPath& m_paper;
    CSeededRandom& m_random;
    std::array<std::optional<std::uint8_t>, 16> m_pinned{};
    std::array<std::deque<std::uint8_t>, 16> m_sequences{};
    bool m_monitor = false;
    std::uint8_t m_paperAverage = 96;
    std::uint16_t m_feedValue = 2400;
    std::uint16_t m_feedReference = 2000;
};

} // namespace vscanner
