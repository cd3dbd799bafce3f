#pragma once

#include "cdb/MessageAny.h"

#include <cstdint>
#include <string>
#include <utility>

struct tagMESSAGESTRING {
    std::int32_t id = 0;
    std::string text;
};

// An identifier with a text: a status text of an adjustment, or a text of the firmware writer.
class CMessageString : public CMessageAny, public tagMESSAGESTRING {
public:
    static constexpr int kKind = 11;
    // The identifier of status texts.
    static constexpr std::int32_t kStatusId = 56;

    CMessageString(std::int32_t id, std::string text) : tagMESSAGESTRING{id, std::move(text)} {}

    int GetKind() const override { return kKind; }
    std::int32_t GetId() const override { return id; }
    const std::string& GetText() const { return text; }
};
