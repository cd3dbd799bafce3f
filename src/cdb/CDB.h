#pragma once

#include "cdb/MsgBuffer.h"

#include <cstddef>
#include <cstdint>

// A command block, always made from a fixed template.
class CCDB : public CMsgBuffer {
public:
    CCDB(const std::uint8_t* templ, std::size_t length) : CMsgBuffer(templ, length) {}
};
