#pragma once

#include "Scanner/Scanner.h"

#include <cstdint>

// The scanner object the application instantiates: the family's full scan width leaves out
// the sensor's unused edge pixels.
class CScannerKorvo : public CScanner {
public:
    // A batch still running calls this class's overrides: end it while they exist.
    ~CScannerKorvo() override { JoinPipelineThreads(); }

    std::int32_t GetFullWidth() const override;
};
