#include "Scanner/Scanner.h"

namespace {
constexpr std::uint8_t kFeederBothSides = 0x10;
constexpr std::int32_t kMeasurementLines = 8;
} // namespace

void CScanner::SetMeasurementSettings(std::int32_t scanModeCode)
{
    scanMode = scanModeCode;
    duplex = scanSource == kFeederBothSides ? 1 : 0;
    bitsPerSample = 12;
    // The plain sensor width: the line average removes the inactive pixels itself.
    SetResolution(xResolution, xResolution);
    length = kMeasurementLines;
    filterCode = 0;
    windowOption = 0;
}
