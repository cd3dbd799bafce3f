#pragma once

#include "cdb/CDB.h"

#include <cstddef>
#include <cstdint>

// Base of the data pages: the bytes are a data page made from a page template, not a
// command block. The concrete pages derive from it.
class CPageData : public CCDB {
public:
    CPageData(const std::uint8_t* templ, std::size_t length) : CCDB(templ, length) {}
};
