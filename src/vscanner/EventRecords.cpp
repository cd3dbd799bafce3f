#include "vscanner/EventRecords.h"

namespace vscanner {

std::vector<std::uint8_t> CEventRecords::Next()
{
    if (m_endless) {
        return {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};  // "power key event", again and again
    }
    if (m_pending.empty()) {
        return std::vector<std::uint8_t>(8, 0);
    }
    const Record r = m_pending.front();
    m_pending.pop_front();
    return {r.begin(), r.end()};
}

} // namespace vscanner
