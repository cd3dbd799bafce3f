/*
 * Builds and decodes small fixed-layout blocks: callers pass a buffer or plain values and get back
 * a buffer, number, flag or text. Multi-byte fields go through layout::Get and layout::Set with
 * the offsets from the header, so no byte order is spelled out here. The functions share no state
 * and can be called in any order. Apart from DiagnosticCode and IsPaperEjecting, the block readers
 * expect a buffer already long enough.
 */
#include "cdb/DeviceData.h"

#include <algorithm>
#include <cstdio>

namespace devdata {

CMsgBuffer ScanWindowIds(bool duplex, std::uint32_t scanMode)
{
    std::uint8_t v;
    // 511 needs its own case because its low byte is FFh, not FEh. Mode 256 falls to the default
    // and gives 0, so duplex yields 0 and 1; mode 255 in duplex yields FFh twice.
    switch (scanMode) {
    case 253:
    case 510:
    case 511: v = 0xFE; break;
    case 255: v = 0xFF; break;
    default: v = static_cast<std::uint8_t>(scanMode & 0xFF); break;
    }
    CMsgBuffer ids(duplex ? 2 : 1);
    ids.SetByte(0, v);
    if (duplex)
        ids.SetByte(1, v == 0 ? 1 : v);
    return ids;
}

std::uint32_t DiagnosticCode(const CMsgBuffer& block)
{
    // A block under 8 bytes gives 0, which the caller cannot tell from a reported code of 0.
    return layout::Holds(block, diagnostic::kErrorCode) ? layout::Get(block, diagnostic::kErrorCode) : 0;
}

bool IsEmptyEventRecord(const CMsgBuffer& record)
{
    // A zero-length record also counts as empty, since all_of is true on an empty range.
    return std::all_of(record.Bytes().begin(), record.Bytes().end(), [](std::uint8_t b) { return b == 0; });
}

CMsgBuffer ControlRecord(bool flag)
{
    CMsgBuffer r(control::kSize);
    layout::Set(r, control::kFlag, flag ? 2 : 0);
    return r;
}

std::uint16_t DfdLevel(const CMsgBuffer& status, const std::string& revision)
{
    // The comparison is by character, not by number: "0.12" and an empty revision pick byte 3,
    // while "0.2" sorts after "0.13" and picks byte 7.
    const Field& level = revision.compare("0.13") < 0 ? dfdstatus::kLevelBefore013 : dfdstatus::kLevel;
    return static_cast<std::uint16_t>(layout::Get(status, level));
}

bool IsPaperEjecting(const CMsgBuffer& block)
{
    return !block.IsEmpty() && (block.GetByte(0) & 0x01) != 0;
}

bool IsShadingBusy(std::uint32_t firstWord)
{
    return (firstWord & 0x02000000u) != 0;
}

void SetDfdValues(CMsgBuffer& block, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    // Only bytes 0 to 7 change, so the rest of a block read earlier keeps its contents.
    layout::Set(block, dfddata::kValue0, a);
    layout::Set(block, dfddata::kValue1, b);
    layout::Set(block, dfddata::kValue2, c);
    layout::Set(block, dfddata::kValue3, d);
}

std::pair<std::uint16_t, std::uint16_t> GetDfdValues(const CMsgBuffer& block)
{
    return {static_cast<std::uint16_t>(layout::Get(block, dfddata::kValue1)),
            static_cast<std::uint16_t>(layout::Get(block, dfddata::kValue2))};
}

std::uint16_t GetDfdValue3(const CMsgBuffer& block)
{
    return static_cast<std::uint16_t>(layout::Get(block, dfddata::kValue3));
}

CMsgBuffer RegistData(std::uint16_t first, std::uint16_t second)
{
    CMsgBuffer b(regist::kSize);
    layout::Set(b, regist::kFirst, first);
    layout::Set(b, regist::kSecond, second);
    return b;
}

std::pair<std::uint16_t, std::uint16_t> ParseRegistData(const CMsgBuffer& block)
{
    return {static_cast<std::uint16_t>(layout::Get(block, regist::kFirst)),
            static_cast<std::uint16_t>(layout::Get(block, regist::kSecond))};
}

std::string RegistLogText(std::uint16_t selector, std::uint16_t first, std::uint16_t second)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, selector == 0 ? "Set Resist Data = %d - %d\n" : "Set Imprinter Resist Data = %d - %d\n",
                  static_cast<int>(second), static_cast<int>(first));
    return buf;
}

PaperStatus DecodePaperStatus(std::uint32_t word)
{
    // The last two masks hold two bits each and either one is enough: 00000100h alone reports
    // paper in transport.
    return {(word & 0x01000000u) != 0, (word & 0x04000004u) != 0, (word & 0x02000100u) != 0};
}

CheckInput DecodeCheckInput(const CMsgBuffer& block)
{
    // The results fill CheckInput in declaration order. Byte 2 = 80h with byte 3 = 20h gives true,
    // false; two zero bytes give false, true.
    return {(layout::Get(block, checkinput::kMissing) & 0x20) != 0,
            (layout::Get(block, checkinput::kFitted) & 0x80) == 0};
}

} // namespace devdata
