#pragma once

#include "cdb/MessageAny.h"

#include <cstdint>

struct tagMESSAGELONG {
    std::int32_t id = 0;
    std::int32_t value = 0;
};

// An identifier with a 32-bit value: on the scan queues a setting and its new value
// (CSetting::ApplySetting); on the firmware queues a progress count.
class CMessageLong : public CMessageAny, public tagMESSAGELONG {
public:
    static constexpr int kKind = 2;

    CMessageLong(std::int32_t id, std::int32_t value) : tagMESSAGELONG{id, value} {}

    int GetKind() const override { return kKind; }
    std::int32_t GetId() const override { return id; }
    std::int32_t GetValue() const { return value; }
};
