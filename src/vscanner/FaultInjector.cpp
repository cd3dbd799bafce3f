/*
 * Decides for each counted command whether it must fail. Faults are armed by command number or by
 * opcode, and Check advances the count and looks through both lists, numbers first.
 */
#include "vscanner/FaultInjector.h"

#include <algorithm>

namespace vscanner {

void CFaultInjector::FailCommandNumber(int n, const Fault& fault)
{
    if (n >= 1) {
        // Stored as an absolute count: after 5 commands, n = 1 hits the sixth.
        m_byNumber.push_back({m_count + static_cast<std::uint64_t>(n), fault});
    }
}

void CFaultInjector::FailOpcode(std::uint8_t opcode, int sub, const Fault& fault, int times)
{
    if (times != 0) {
        m_byOpcode.push_back({opcode, sub, fault, times});
    }
}

std::optional<CFaultInjector::Fault> CFaultInjector::Check(std::uint8_t opcode, int sub)
{
    ++m_count;
    for (auto it = m_byNumber.begin(); it != m_byNumber.end(); ++it) {
        if (it->at == m_count) {
            const Fault f = it->fault;
            m_byNumber.erase(it);
            return f;
        }
    }
    for (auto it = m_byOpcode.begin(); it != m_byOpcode.end(); ++it) {
        if (it->opcode == opcode && (it->sub < 0 || it->sub == sub)) {
            const Fault f = it->fault;
            // A count of 2 fails two commands and is then removed; a negative count is never
            // reduced and lasts until Clear.
            if (it->remaining > 0 && --it->remaining == 0) {
                m_byOpcode.erase(it);
            }
            return f;
        }
    }
    return std::nullopt;
}

void CFaultInjector::Clear()
{
    m_byNumber.clear();
    m_byOpcode.clear();
}

} // namespace vscanner
