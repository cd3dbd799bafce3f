#pragma once

#include "Scanner/Scanner.h"

#include <cstdint>

// The scanner object the application instantiates: the family's full scan width leaves out
// the sensor's unused edge pixels.
class CScannerKorvo : public CScanner {
public:
    std::int32_t GetFullWidth() const override;
};
