/*
 * Feeds the scanner's current resolution, widths and sensor layout into the full-width formula.
 */
#include "Scanner/ScannerKorvo.h"

#include "Scanner/ScannerModel.h"

std::int32_t CScannerKorvo::GetFullWidth() const
{
    return scannermodel::FullWidth(IsModelGroup2(), GetSensorLayout(), xResolution, maxWidth, baseXResolution);
}
