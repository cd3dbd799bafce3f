/*
 * Produces simulated ultrasonic readings from two separate sets of state. The level and
 * double-feed settings shape the sensor block, with fresh random jitter on a read unless the
 * sensor is stuck, while the stored detection data and the unit's sensitivity set the receive gain
 * behind the detection status and the paper average.
 */
#include "vscanner/Ultrasonic.h"

#include <algorithm>

namespace vscanner {

CUltrasonic::CUltrasonic(CSeededRandom& random) : m_random(random), m_dfdData(64, 0)
{
    // 16050 is 3EB2h, so byte 2 holds 3Eh and byte 3 B2h; ReceiveGain reads them back as a factor
    // of 1.
    m_dfdData[2] = 16050 >> 8;
    m_dfdData[3] = 16050 & 0xFF;
    m_dfdData[7] = 96;
}

std::vector<std::uint8_t> CUltrasonic::SensorBlock()
{
    std::vector<std::uint8_t> b(128, 0);
    int sonic = 0, noise = 0;
    switch (m_level) {
    case UssLevel::Good:
        sonic = 128 + m_random.Between(-2, 2);
        noise = 6 + m_random.Between(0, 4);
        break;
    case UssLevel::Noisy:
        sonic = 128 + m_random.Between(-3, 3);
        noise = m_random.Between(45, 90);
        break;
    case UssLevel::OutOfRange:
        sonic = 96 + m_random.Between(-2, 2);
        noise = 6 + m_random.Between(0, 4);
        break;
    case UssLevel::Stuck:
        break;
    }
    b[7] = static_cast<std::uint8_t>(sonic);
    b[8] = static_cast<std::uint8_t>(noise);
    b[10] = static_cast<std::uint8_t>(m_level == UssLevel::Stuck ? 0 : sonic - 20);
    if (m_doubleFeed) {
        b[42] = 0x04 | 0x08 | 0x80;
    }
    return b;
}

double CUltrasonic::ReceiveGain() const
{
    const int word2 = (m_dfdData[2] << 8) | m_dfdData[3];
    return m_sensitivity * word2 / 16050.0;
}

std::vector<std::uint8_t> CUltrasonic::DetectionStatus(const std::string& revision, bool paperInPath) const
{
    std::vector<std::uint8_t> b(16, 0);
    const std::size_t at = revision < std::string("0.13") ? 3 : 7;
    // At gain 1 this gives 107 on an empty path, and 64.2, stored as 64, with paper in it.
    const double level = 107.0 * ReceiveGain() * (paperInPath ? 0.6 : 1.0);
    const auto v = static_cast<std::uint16_t>(std::min(65535.0, level + 0.5));
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
    return b;
}

std::uint8_t CUltrasonic::PaperAverageLevel() const
{
    return static_cast<std::uint8_t>(std::min(255.0, 96.0 * ReceiveGain() + 0.5));
}

} // namespace vscanner
