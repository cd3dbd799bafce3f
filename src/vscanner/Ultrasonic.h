#pragma once

#include "vscanner/ScannerConfig.h"
#include "vscanner/SeededRandom.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vscanner {

// The ultrasonic double-feed sensor and the double-feed detection data: the 128-byte sensor
// block (FFh 29h: byte 7 sonic level, 8 noise level, 10 paper-detect sonic level, byte 42
// bits 2/3/7 detections), the 64-byte detection data (FFh 20h/21h, stored verbatim) and the
// detection status (READ 99h: 16-bit level at byte 3 for revisions below "0.13", else 7).
class CUltrasonic {
public:
    explicit CUltrasonic(CSeededRandom& random);

    void SetLevel(UssLevel level) { m_level = level; }
    UssLevel Level() const { return m_level; }
    void SetDoubleFeed(bool on) { m_doubleFeed = on; }

    std::vector<std::uint8_t> SensorBlock();
    std::vector<std::uint8_t> DetectionData() const { return m_dfdData; }
    void StoreDetectionData(std::span<const std::uint8_t> data) { m_dfdData.assign(data.begin(), data.end()); }
    // The receiver's level scales with the receive-light word (word 2 of the detection
    // data; 16050 is the factory value) and with the unit's own sensitivity; a sheet
    // between the transducers weakens it.
    std::vector<std::uint8_t> DetectionStatus(const std::string& revision, bool paperInPath) const;
    // The averaged receiver level the sensor status block shows (byte 3) while paper is in
    // the path: 96 on a unit of sensitivity 1 with the factory word.
    std::uint8_t PaperAverageLevel() const;
    void SetSensitivity(double k) { m_sensitivity = k; }
    double Sensitivity() const { return m_sensitivity; }


private:
    CSeededRandom& m_random;
    UssLevel m_level = UssLevel::Good;
    bool m_doubleFeed = false;
    double ReceiveGain() const;
    double m_sensitivity = 1.0;
    std::vector<std::uint8_t> m_dfdData;
};

} // namespace vscanner
