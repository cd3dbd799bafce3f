#pragma once

#include "vscanner/SeededRandom.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace vscanner {

// The scanner's configuration items of paper and double-feed detection (FFh 80h, parameter =
// item number). Items 158-167 are read (2 bytes each: SR_SLICE, SR_TARGET, SR_RANGE,
// SR_POWER_ON, DFD_SR_SLICE, DFD_SR_PAPER_DETECT, DFD_CHATA, DFD_PAPER, DFD_UPPER_LIMIT,
// DFD_DETECT_SLICE) and written as items 168-177; DFD_CUR_DAC is read as 80 and written as
// 81 (1 byte); item FFh reads the 1024-byte double-feed waveform. Anything else is 5/24h.
class CConfigItems {
public:
    static constexpr std::uint32_t kWaveformItem = 0xFF;

    explicit CConfigItems(CSeededRandom& random);

    // True for items whose data travels from the scanner to the host.
    static bool IsReadItem(std::uint32_t item);
    static bool IsWriteItem(std::uint32_t item);

    std::vector<std::uint8_t> Read(std::uint32_t item, std::size_t length) const;
    void Write(std::uint32_t item, std::span<const std::uint8_t> data);

    std::map<std::uint32_t, std::vector<std::uint8_t>> Values() const { return m_values; }
    void SetValues(const std::map<std::uint32_t, std::vector<std::uint8_t>>& v) { m_values = v; }

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_values;  // by read item number
    std::vector<std::uint8_t> m_waveform;
};

} // namespace vscanner
