/*
 * Turns the scan window values, held in pixels, into the big-field page sent with SET WINDOW. The
 * page starts from the template, and Fill then writes the variable fields over it.
 */
#include "cdb/CDB_SetWindowData.h"

namespace {
// Bytes 6-7 hold 002Ch = 44, the 52-byte page less its first 8 bytes; Fill leaves them alone.
const std::uint8_t kTemplate[CCDB_SetWindowData::kSize] = {
    0, 0, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

CCDB_SetWindowData::CCDB_SetWindowData() : CPageData(kTemplate, sizeof kTemplate) {}

std::uint32_t CCDB_SetWindowData::ToWindowUnits(std::int32_t pixels, std::uint16_t dpi)
{
    if (dpi == 0)
        return 0;
    // Signed arithmetic in 64 bits: −118 lines at 500 dpi are −283 units, not a wrapped
    // unsigned product divided.
    const std::int64_t units = static_cast<std::int64_t>(pixels) * 1200 / dpi;
    // The cast keeps the two's-complement bits: −283 goes out as FFFFFEE5h.
    return static_cast<std::uint32_t>(units);
}

void CCDB_SetWindowData::Fill(const Values& v)
{
    using namespace windowfield;
    layout::Set(*this, kWindowId, v.windowId);
    layout::Set(*this, kXResolution, v.xResolution);
    layout::Set(*this, kYResolution, v.yResolution);
    // Horizontal values need the x resolution and vertical ones the y resolution, as the two may
    // differ.
    layout::Set(*this, kLeft, ToWindowUnits(v.left, v.xResolution));
    layout::Set(*this, kTop, ToWindowUnits(v.top, v.yResolution));
    layout::Set(*this, kWidth, ToWindowUnits(v.width, v.xResolution));
    layout::Set(*this, kLength, ToWindowUnits(v.length, v.yResolution));
    layout::Set(*this, kComposition, v.channels == 1 ? 2 : 5);
    layout::Set(*this, kBitsPerSample, v.bitsPerSample & 0xFF);
    layout::Set(*this, kScanSource, v.scanSource);
    layout::Set(*this, kWindowOption, v.windowOption ? 0x08 : 0);
}
