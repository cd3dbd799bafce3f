#include "Scanner/ScannerKorvo.h"

std::int32_t CScannerKorvo::GetFullWidth() const
{
    const std::int32_t w = FullWidth();
    // The QF-M850 family's layout 2 sensor has narrower unused edges.
    const bool narrowEdges = IsModelGroup2() && GetSensorLayout() == 2;
    switch (xResolution) {
    case 300: return w - (narrowEdges ? 40 : 256);
    case 600: return w - (narrowEdges ? 80 : 512);
    default: return w;
    }
}
