/*
 * Keeps the paper and double-feed settings as big-endian byte strings in a map keyed by read item
 * number, next to a waveform made once at construction. A write item has no entry of its own:
 * Write translates its number to the read item, so the next Read returns the new bytes. Wrong
 * items and wrong lengths end in the same sense error.
 */
#include "vscanner/ConfigItems.h"

#include "vscanner/SenseData.h"

#include <array>
#include <cmath>

namespace vscanner {

CConfigItems::CConfigItems(CSeededRandom& random)
{
    constexpr std::array<std::uint16_t, 10> kDefaults{50, 128, 10, 1, 60, 30, 5, 150, 200, 40};
    for (std::uint32_t i = 0; i < kDefaults.size(); ++i) {
        // High byte first: item 165 has the default 150 and is stored as 00h 96h.
        m_values[158 + i] = {static_cast<std::uint8_t>(kDefaults[i] >> 8), static_cast<std::uint8_t>(kDefaults[i])};
    }
    m_values[80] = {0x40};
    // A damped echo burst with a little noise, as the receiver samples it.
    m_waveform.resize(1024);
    for (std::size_t i = 0; i < m_waveform.size(); ++i) {
        const double t = static_cast<double>(i);
        // The amplitude stays below 90 around the midpoint 128, so echo and noise together fit a
        // byte without wrapping.
        const double echo = 90.0 * std::exp(-t / 300.0) * std::sin(t / 6.0);
        m_waveform[i] = static_cast<std::uint8_t>(128 + static_cast<int>(echo) + random.Between(-2, 2));
    }
}

bool CConfigItems::IsReadItem(std::uint32_t item)
{
    return (item >= 158 && item <= 167) || item == 80 || item == kWaveformItem;
}

bool CConfigItems::IsWriteItem(std::uint32_t item) { return (item >= 168 && item <= 177) || item == 81; }

std::vector<std::uint8_t> CConfigItems::Read(std::uint32_t item, std::size_t length) const
{
    if (item == kWaveformItem) {
        if (length != m_waveform.size()) {
            throw CSenseError(sense::kInvalidCdbField);
        }
        return m_waveform;
    }
    const auto it = m_values.find(item);
    if (it == m_values.end() || length != it->second.size()) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    return it->second;
}

void CConfigItems::Write(std::uint32_t item, std::span<const std::uint8_t> data)
{
    // Item 168 becomes 158. The IsWriteItem test below is still needed, because item 90 would land
    // on the existing entry 80.
    const std::uint32_t target = item == 81 ? 80 : item - 10;
    const auto it = m_values.find(target);
    if (!IsWriteItem(item) || it == m_values.end() || data.size() != it->second.size()) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    it->second.assign(data.begin(), data.end());
}

} // namespace vscanner
