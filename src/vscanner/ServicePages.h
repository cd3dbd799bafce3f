#pragma once

#include "cdb/MsgBuffer.h"
#include "vscanner/SeededRandom.h"

#include <cstdint>
#include <span>
#include <string>

namespace vscanner {

// The two 128-byte service pages in the scanner's non-volatile memory: service data
// (qualifier 0: reading-position distance, counters, sensor type, serial number) and service
// user data (qualifier 1: sleep time, maximum document length, user scale). The bytes the
// tool does not know belong to the firmware; the model fills them with seeded values so a
// host that does not preserve them is caught.
class CServicePages {
public:
    static constexpr std::size_t kSize = 128;
    // Service data offsets.
    static constexpr std::size_t kDistance = 0, kTotalCount = 4, kRollerFeedCount = 28, kJamP01 = 32,
                                 kJamP02 = 36, kJamP03 = 40, kSensorType = 60, kSensorTypeCopy = 62,
                                 kReplacement1 = 68, kReplacement2 = 76, kReplacement3 = 84, kSerial = 108;
    // Service user data offsets.
    static constexpr std::size_t kSleepTime = 12, kMaxDocumentLength = 16, kUserScale = 44;

    CServicePages(CSeededRandom& random, std::uint8_t sensorLayoutCode, const std::string& serial);

    // Qualifier 0 or 1; anything else is rejected by the caller.
    CMsgBuffer& Page(int qualifier) { return qualifier == 0 ? m_service : m_user; }
    const CMsgBuffer& Page(int qualifier) const { return qualifier == 0 ? m_service : m_user; }
    void Store(int qualifier, std::span<const std::uint8_t> bytes);

private:
    CMsgBuffer m_service{kSize};
    CMsgBuffer m_user{kSize};
};

// The usage counters kept in the service data page.
class CCounters {
public:
    explicit CCounters(CServicePages& pages) : m_pages(pages) {}

    void CountFedSheet();
    void CountJam(int position);  // 1..3 = P01..P03
    // FCh: the counters and the fields cleared with them (4, 28, 32..40, 68..88).
    void Clear();
    std::uint32_t TotalCount() const { return m_pages.Page(0).GetLong(CServicePages::kTotalCount); }

private:
    void Increment(std::size_t offset);
    CServicePages& m_pages;
};

} // namespace vscanner
