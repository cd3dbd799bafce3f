#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace vscanner {

// Pending event records (READ 84h): one per read, eight zero bytes when none is pending.
// As a fault the queue can be made endless (a record on every read).
class CEventRecords {
public:
    using Record = std::array<std::uint8_t, 8>;

    void Push(const Record& r) { m_pending.push_back(r); }
    void SetEndless(bool on) { m_endless = on; }
    std::vector<std::uint8_t> Next();
    std::size_t Pending() const { return m_pending.size(); }

private:
    std::deque<Record> m_pending;
    bool m_endless = false;
};

} // namespace vscanner
