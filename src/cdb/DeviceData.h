#pragma once

#include "cdb/FieldLayout.h"
#include "cdb/MsgBuffer.h"

#include <cstdint>
#include <string>
#include <utility>

// The data blocks of the smaller commands: scan start, diagnostics, event records, status
// blocks, double-feed data and registration data.
namespace devdata {

using layout::Field;

// Diagnostic results (1Ch), 8 bytes.
namespace diagnostic {
inline constexpr std::size_t kSize = 8;
inline constexpr Field kErrorCode{"detailed error code", 4, 4};
inline constexpr Field kAll[] = {kErrorCode};
} // namespace diagnostic

// SEND 84h control record, 8 bytes.
namespace control {
inline constexpr std::size_t kSize = 8;
inline constexpr Field kFlag{"control flag", 2, 1};
inline constexpr Field kAll[] = {kFlag};
} // namespace control

// READ 99h double-feed status, 16 bytes: the level's place depends on the firmware revision.
namespace dfdstatus {
inline constexpr std::size_t kSize = 16;
inline constexpr Field kLevelBefore013{"level, revisions below 0.13", 3, 2};
inline constexpr Field kLevel{"level", 7, 2};
inline constexpr Field kAll[] = {kLevelBefore013, kLevel};
} // namespace dfdstatus

// FFh 20h / 21h double-feed detection data, 64 bytes (the rest is the scanner's).
namespace dfddata {
inline constexpr std::size_t kSize = 64;
inline constexpr Field kValue0{"value 0", 0, 2};
inline constexpr Field kValue1{"value 1", 2, 2};
inline constexpr Field kValue2{"value 2", 4, 2};
inline constexpr Field kValue3{"value 3", 6, 2};
inline constexpr Field kAll[] = {kValue0, kValue1, kValue2, kValue3};
} // namespace dfddata

// FFh 47h / 48h registration data, 4 bytes.
namespace regist {
inline constexpr std::size_t kSize = 4;
inline constexpr Field kFirst{"first value", 0, 2};
inline constexpr Field kSecond{"second value", 2, 2};
inline constexpr Field kAll[] = {kFirst, kSecond};
} // namespace regist

// FFh D6h device check input, 10 bytes.
namespace checkinput {
inline constexpr std::size_t kSize = 10;
inline constexpr Field kFitted{"unit fitted (bit 7)", 2, 1};
inline constexpr Field kMissing{"checked unit missing (bit 5)", 3, 1};
inline constexpr Field kAll[] = {kFitted, kMissing};
} // namespace checkinput

static_assert(layout::Fits(diagnostic::kAll, diagnostic::kSize));
static_assert(layout::Fits(control::kAll, control::kSize));
static_assert(layout::Fits(dfdstatus::kAll, dfdstatus::kSize));
static_assert(layout::Fits(dfddata::kAll, dfddata::kSize));
static_assert(layout::Fits(regist::kAll, regist::kSize));
static_assert(layout::Fits(checkinput::kAll, checkinput::kSize));

// SCAN: one window identifier, two when duplex. The measurement scan modes 253, 510 and 511
// use FEh, 255 uses FFh, any other mode its low byte; a value of 0 gives the identifiers 0 and 1.
CMsgBuffer ScanWindowIds(bool duplex, std::uint32_t scanMode);

// Diagnostic results (1Ch): the detailed error code at bytes 4-7.
std::uint32_t DiagnosticCode(const CMsgBuffer& block);

// READ 84h: eight zero bytes mean no record pending.
bool IsEmptyEventRecord(const CMsgBuffer& record);
// SEND 84h: byte 2 = 2 when the flag is set.
CMsgBuffer ControlRecord(bool flag);

// READ 99h: the double-feed level sits at byte 3 for revisions that sort below "0.13"
// (byte-wise), at byte 7 from "0.13" on.
std::uint16_t DfdLevel(const CMsgBuffer& status, const std::string& revision);

// READ A1h: bit 0 = paper still being ejected.
bool IsPaperEjecting(const CMsgBuffer& block);
// C5h: bit 02000000h of the first status word = internal shading busy.
bool IsShadingBusy(std::uint32_t firstWord);

// FFh 20h / 21h, 64 bytes: four 16-bit values at 0, 2, 4 and 6.
void SetDfdValues(CMsgBuffer& block, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
std::pair<std::uint16_t, std::uint16_t> GetDfdValues(const CMsgBuffer& block); // at 2 and 4
std::uint16_t GetDfdValue3(const CMsgBuffer& block);                             // at 6

// FFh 47h / 48h: two 16-bit values; selector 0 the main unit, 1 the imprinter.
CMsgBuffer RegistData(std::uint16_t first, std::uint16_t second);
std::pair<std::uint16_t, std::uint16_t> ParseRegistData(const CMsgBuffer& block);
// The log line of a registration write, the second value first.
std::string RegistLogText(std::uint16_t selector, std::uint16_t first, std::uint16_t second);

// FFh 52h: paper and cover status word.
struct PaperStatus {
    bool documentPresent, coverOpen, paperInTransport;
};
PaperStatus DecodePaperStatus(std::uint32_t word);

// FFh D6h, 10 bytes: the checked unit is not detected when bit 5 of byte 3 is set; the second
// flag is the inverse of bit 7 of byte 2.
struct CheckInput {
    bool notDetected, second;
};
CheckInput DecodeCheckInput(const CMsgBuffer& block);

} // namespace devdata
