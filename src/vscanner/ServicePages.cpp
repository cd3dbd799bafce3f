/*
 * Sets up the two non-volatile pages and keeps the usage counters inside them. CCounters holds no
 * numbers of its own: it reads and writes the service page in place. A page stored by the host
 * therefore replaces the counters too, and later counting goes on from the host's values.
 */
#include "vscanner/ServicePages.h"

#include <algorithm>

namespace vscanner {

CServicePages::CServicePages(CSeededRandom& random, std::uint8_t sensorLayoutCode, const std::string& serial)
{
    // The random fill must come first, because the known fields are written over it below. The two
    // pages take turns drawing, so this order decides what a given seed produces.
    for (std::size_t i = 0; i < kSize; ++i) {
        m_service.SetByte(i, random.Byte());
        m_user.SetByte(i, random.Byte());
    }
    m_service.SetLong(kDistance, 0);
    m_service.SetLong(kTotalCount, 12480);
    m_service.SetLong(kRollerFeedCount, 12480);
    m_service.SetLong(kJamP01, 3);
    m_service.SetLong(kJamP02, 1);
    m_service.SetLong(kJamP03, 0);
    m_service.SetByte(kSensorType, sensorLayoutCode);
    m_service.SetByte(kSensorTypeCopy, sensorLayoutCode);
    m_service.SetLong(kReplacement1, 10000);
    m_service.SetLong(72, 0);
    m_service.SetLong(kReplacement2, 0);
    m_service.SetLong(80, 0);
    m_service.SetLong(kReplacement3, 0);
    m_service.SetLong(88, 0);
    // A serial longer than 16 characters is cut; a shorter one is filled up with zero bytes.
    for (std::size_t i = 0; i < 16; ++i) {
        m_service.SetByte(kSerial + i, i < serial.size() ? static_cast<std::uint8_t>(serial[i]) : 0);
    }
    m_user.SetLong(kSleepTime, 10000);
    m_user.SetLong(kMaxDocumentLength, 355600);
    m_user.SetWord(kUserScale, 0x8000);
}

void CServicePages::Store(int qualifier, std::span<const std::uint8_t> bytes)
{
    CMsgBuffer& page = Page(qualifier);
    // A block shorter than the page leaves the remaining bytes as they were; a longer one is cut
    // at 128.
    std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), page.GetData());
}

void CCounters::Increment(std::size_t offset)
{
    CMsgBuffer& p = m_pages.Page(0);
    p.SetLong(offset, p.GetLong(offset) + 1);
}

void CCounters::CountFedSheet()
{
    Increment(CServicePages::kTotalCount);
    Increment(CServicePages::kRollerFeedCount);
}

void CCounters::CountJam(int position)
{
    // Positions outside 1..3 count as the nearest one. Position 2 gives 32 + 4 * 1 = 36, the P02
    // counter.
    Increment(CServicePages::kJamP01 + 4 * static_cast<std::size_t>(std::clamp(position, 1, 3) - 1));
}

void CCounters::Clear()
{
    for (std::size_t off : {4, 28, 32, 36, 40, 68, 72, 76, 80, 84, 88}) {
        m_pages.Page(0).SetLong(off, 0);
    }
}

} // namespace vscanner
