/*
 * Edits counters, sensor type and serial number in place inside one 128-byte page that starts out
 * all zero. Counter numbers are turned into byte offsets by the two lookup functions, which throw
 * for a number outside 1 to 3 before the unchecked accessors are reached.
 */
#include "cdb/ServiceData.h"

#include <algorithm>
#include <stdexcept>

namespace {
const std::uint8_t kTemplate[CServiceData::kSize] = {};
}

CServiceData::CServiceData() : CPageData(kTemplate, sizeof kTemplate) {}

std::size_t CServiceData::JamOffset(int position)
{
    switch (position) {
    case 1: return kJamCountP01;
    case 2: return kJamCountP02;
    case 3: return kJamCountP03;
    default: throw std::out_of_range("jam counter position must be 1 to 3");
    }
}

std::size_t CServiceData::ReplacementOffset(int n)
{
    switch (n) {
    case 1: return kReplacementCount1;
    case 2: return kReplacementCount2;
    case 3: return kReplacementCount3;
    default: throw std::out_of_range("replacement counter must be 1 to 3");
    }
}

void CServiceData::ResetRoller()
{
    // With a feed count of 1500, all three replacement counts become 1500 and GetRollerCount
    // returns 0.
    const std::uint32_t feeds = GetRollerFeedCount();
    for (int n = 1; n <= 3; ++n)
        SetReplacementCount(n, feeds);
}

void CServiceData::ResetCounters()
{
    for (std::size_t pos : kClearedByReset)
        SetLong(pos, 0);
}

std::pair<std::uint8_t, std::uint8_t> CServiceData::GetSensorType() const
{
    // Both stored bytes are returned without comparing them, so a mismatch is left to the caller.
    return {GetByte(kSensorType), GetByte(kSensorTypeCopy)};
}

void CServiceData::SetSensorType(std::uint8_t a, std::uint8_t b)
{
    SetByte(kSensorType, a);
    SetByte(kSensorTypeCopy, b);
}

std::string CServiceData::GetSerialNumber() const
{
    const std::uint8_t* p = GetData() + kSerialNumber;
    // A serial number that fills all 16 bytes has no zero byte; the search then stops at the
    // field's end.
    const std::uint8_t* end = std::find(p, p + kSerialLength, 0);
    return std::string(p, end);
}

void CServiceData::SetSerialNumber(const std::uint8_t (&bytes)[kSerialLength])
{
    std::copy(bytes, bytes + kSerialLength, GetData() + kSerialNumber);
}
