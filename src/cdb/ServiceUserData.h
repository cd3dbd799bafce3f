#pragma once

#include "cdb/PageData.h"

#include <cstddef>
#include <cstdint>

// The service user data page (READ/SEND data type 8Ch, qualifier 1): sleep time, maximum
// document length and user scale. Changed by read-modify-write of the whole page, like the
// service data page.
class CServiceUserData : public CPageData {
public:
    static constexpr std::size_t kSize = 128;
    static constexpr std::size_t kSleepTime = 12;
    static constexpr std::size_t kMaxDocumentLength = 16;
    static constexpr std::size_t kUserScale = 44;

    // The value written when the sleep mode is switched on; 0 switches it off.
    static constexpr std::uint32_t kDefaultSleepTime = 10000;
    // The two maximum document lengths the tool offers, in micrometres.
    static constexpr std::uint32_t kNormalDocumentLength = 355600;
    static constexpr std::uint32_t kLongDocumentLength = 1000000;
    static constexpr std::uint16_t kNeutralUserScale = 0x8000;

    CServiceUserData();

    std::uint32_t GetSleepTime() const { return GetLong(kSleepTime); }
    void SetSleepTime(std::uint32_t v) { SetLong(kSleepTime, v); }
    std::uint32_t GetMaxDocumentLength() const { return GetLong(kMaxDocumentLength); }
    void SetMaxDocumentLength(std::uint32_t micrometres) { SetLong(kMaxDocumentLength, micrometres); }
    std::uint16_t GetUserScale() const { return GetWord(kUserScale); }
    void SetUserScale(std::uint16_t v) { SetWord(kUserScale, v); }
};
