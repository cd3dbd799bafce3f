#pragma once

#include "cdb/Message.h"

#include <cstdint>

// A message that carries an identifier: a setting change, a progress count or a status text.
class CMessageAny : public CMessage {
public:
    virtual std::int32_t GetId() const = 0;

protected:
    CMessageAny() = default;
    CMessageAny(const CMessageAny&) = default;
    CMessageAny& operator=(const CMessageAny&) = default;
};
