#pragma once

#include "cdb/CDB.h"

#include <cstdint>

// SET WINDOW (24h) with its 52-byte window block.
class CCDB_SetWindow : public CCDB {
public:
    static constexpr std::uint8_t kTemplate[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0};
    CCDB_SetWindow() : CCDB(kTemplate, sizeof kTemplate) {}
};
