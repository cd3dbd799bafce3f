#pragma once

#include "cdb/CDB.h"

#include <cstdint>

// READ (28h) of image data and of typed data blocks; the sender fills in the data type
// code, the qualifier and the transfer length.
class CCDB_Read : public CCDB {
public:
    static constexpr std::uint8_t kTemplate[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CCDB_Read() : CCDB(kTemplate, sizeof kTemplate) {}
};
