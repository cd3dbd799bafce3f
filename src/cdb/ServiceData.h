#pragma once

#include "cdb/PageData.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// The service data page (READ/SEND data type 8Ch, qualifier 0): counters, image sensor type
// and serial number in the scanner's non-volatile memory. Every change is a read-modify-write
// of the whole page, so the bytes the tool does not know are sent back exactly as read.
class CServiceData : public CPageData {
public:
    static constexpr std::size_t kSize = 128;
    // Signed micrometres by which the back side's reading position lags the front's.
    static constexpr std::size_t kReadingDistance = 0;
    static constexpr std::size_t kTotalCount = 4;
    static constexpr std::size_t kRollerFeedCount = 28;
    static constexpr std::size_t kJamCountP01 = 32;
    static constexpr std::size_t kJamCountP02 = 36;
    static constexpr std::size_t kJamCountP03 = 40;
    static constexpr std::size_t kSensorType = 60;
    static constexpr std::size_t kSensorTypeCopy = 62;
    static constexpr std::size_t kReplacementCount1 = 68;
    static constexpr std::size_t kReplacementCount2 = 76;
    static constexpr std::size_t kReplacementCount3 = 84;
    static constexpr std::size_t kSerialNumber = 108;
    static constexpr std::size_t kSerialLength = 16;
    // Every 32-bit field the counter reset clears, the unnamed ones at 72, 80 and 88 included.
    static constexpr std::size_t kClearedByReset[11] = {4, 28, 32, 36, 40, 68, 72, 76, 80, 84, 88};

    CServiceData();

    std::int32_t GetReadingDistance() const { return static_cast<std::int32_t>(GetLong(kReadingDistance)); }
    std::uint32_t GetTotalCount() const { return GetLong(kTotalCount); }
    void SetTotalCount(std::uint32_t v) { SetLong(kTotalCount, v); }
    std::uint32_t GetRollerFeedCount() const { return GetLong(kRollerFeedCount); }
    void SetRollerFeedCount(std::uint32_t v) { SetLong(kRollerFeedCount, v); }
    // position 1..3 (P01..P03)
    std::uint32_t GetJamCount(int position) const { return GetLong(JamOffset(position)); }
    void SetJamCount(int position, std::uint32_t v) { SetLong(JamOffset(position), v); }
    // n 1..3
    std::uint32_t GetReplacementCount(int n) const { return GetLong(ReplacementOffset(n)); }
    void SetReplacementCount(int n, std::uint32_t v) { SetLong(ReplacementOffset(n), v); }

    // Feeds since the last roller replacement, as an unsigned 32-bit difference.
    std::uint32_t GetRollerCount() const { return GetRollerFeedCount() - GetReplacementCount(1); }
    // The roller reset: every replacement count takes the running feed count.
    void ResetRoller();
    // Zeroes the eleven counter fields and nothing else.
    void ResetCounters();

    std::pair<std::uint8_t, std::uint8_t> GetSensorType() const;
    void SetSensorType(std::uint8_t a, std::uint8_t b);

    // Up to the first zero byte, at most 16 characters.
    std::string GetSerialNumber() const;
    // Exactly 16 bytes at the serial number's place.
    void SetSerialNumber(const std::uint8_t (&bytes)[kSerialLength]);

private:
    static std::size_t JamOffset(int position);
    static std::size_t ReplacementOffset(int n);
};
