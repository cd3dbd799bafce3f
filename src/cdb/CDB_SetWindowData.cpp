#include "cdb/CDB_SetWindowData.h"

namespace {
const std::uint8_t kTemplate[CCDB_SetWindowData::kSize] = {
    0, 0, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

CCDB_SetWindowData::CCDB_SetWindowData() : CPageData(kTemplate, sizeof kTemplate) {}

std::uint32_t CCDB_SetWindowData::ToWindowUnits(std::uint32_t pixels, std::uint16_t dpi)
{
    if (dpi == 0)
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(pixels) * 1200u / dpi);
}

void CCDB_SetWindowData::Fill(const Values& v)
{
    SetByte(8, v.windowId);
    SetWord(10, v.xResolution);
    SetWord(12, v.yResolution);
    SetLong(14, ToWindowUnits(v.left, v.xResolution));
    SetLong(18, ToWindowUnits(v.top, v.yResolution));
    SetLong(22, ToWindowUnits(v.width, v.xResolution));
    SetLong(26, ToWindowUnits(v.length, v.yResolution));
    SetByte(33, v.channels == 1 ? 2 : 5);
    SetByte(34, v.bitsPerSample & 0xFF);
    SetByte(37, v.scanSource);
    SetByte(50, v.windowOption ? 0x08 : 0);
}
