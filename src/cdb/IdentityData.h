#pragma once

#include "cdb/FieldLayout.h"
#include "cdb/MsgBuffer.h"

#include <cstdint>
#include <string>

// What the scanner says about itself: standard inquiry data, the vital product data page F0h,
// firmware module records, and the measurement unit page sent before scanning.
namespace identity {

using layout::Field;

// Standard inquiry data (36 bytes).
namespace inquiry {
inline constexpr std::size_t kSize = 36;
inline constexpr Field kVendor{"vendor", 8, 8};
inline constexpr Field kProduct{"product", 16, 16};
inline constexpr Field kRevision{"revision", 32, 4};
inline constexpr Field kAll[] = {kVendor, kProduct, kRevision};
// Vendor, product and revision as one text; the model is the product's first 8 characters.
inline constexpr Field kIdentityText{"identity text", 8, 28};
inline constexpr Field kModel{"model", 16, 8};
} // namespace inquiry

// Vital product data page F0h (30 bytes).
namespace vpd {
inline constexpr std::size_t kSize = 30;
inline constexpr Field kBaseXResolution{"base x resolution", 5, 2};
inline constexpr Field kBaseYResolution{"base y resolution", 7, 2};
inline constexpr Field kMaxWidth{"maximum width", 20, 4};
inline constexpr Field kMaxLength{"maximum length", 24, 4};
inline constexpr Field kDeviceCaps{"capability byte", 29, 1};
inline constexpr Field kAll[] = {kBaseXResolution, kBaseYResolution, kMaxWidth, kMaxLength, kDeviceCaps};
} // namespace vpd

// Firmware module record, FFh CFh (24 bytes).
namespace module {
inline constexpr std::size_t kSize = 24;
inline constexpr Field kName{"module name", 0, 16};
inline constexpr Field kVersion{"version", 16, 8};
inline constexpr Field kAll[] = {kName, kVersion};
} // namespace module

// MODE SELECT page 03h, measurement unit (12 bytes).
namespace unitpage {
inline constexpr std::size_t kSize = 12;
inline constexpr Field kPageCode{"page code", 4, 1};
inline constexpr Field kPageLength{"page length", 5, 1};
inline constexpr Field kBaseUnit{"base unit", 6, 1};
inline constexpr Field kDivisor{"unit divisor", 8, 2};
inline constexpr Field kAll[] = {kPageCode, kPageLength, kBaseUnit, kDivisor};
} // namespace unitpage

static_assert(layout::Fits(inquiry::kAll, inquiry::kSize));
static_assert(layout::Fits(vpd::kAll, vpd::kSize));
static_assert(layout::Fits(module::kAll, module::kSize));
static_assert(layout::Fits(unitpage::kAll, unitpage::kSize));

struct InquiryIdentity {
    std::string text;     // bytes 8-35: vendor, product and revision, 28 characters
    std::string model;    // product characters 0-7 (bytes 16-23), blanks trimmed at both ends
    std::string revision; // bytes 32-35
};
// Bytes the scanner did not send (a buffer shorter than 36) count as absent, not as text.
InquiryIdentity ParseInquiry(const CByteArray& data);
// A revision beginning with "B" is the boot program's.
bool IsBootRevision(const std::string& revision);

struct VitalProductData {
    std::uint16_t baseXResolution = 0, baseYResolution = 0;
    std::uint32_t maxWidth = 0, maxLength = 0; // pixels / lines at the base resolution
    std::uint8_t deviceCaps = 0;
};
// Page F0h, 30 bytes; a shorter buffer gives all zero.
VitalProductData ParseVitalProductData(const CMsgBuffer& page);

struct FirmwareModule {
    bool valid = false; // a block whose bytes sum to 0 names no module
    std::string name;   // bytes 0-15, up to the first zero byte
    std::string version; // bytes 16-23, up to the first zero byte
};
// FFh CFh, 24 bytes; a shorter buffer is not valid.
FirmwareModule ParseFirmwareInfo(const CMsgBuffer& block);

// MODE SELECT page 03h: unit inch, divided by the divisor (the tool sends 1200).
CMsgBuffer MeasurementUnitPage(std::uint16_t divisor);

// Blanks removed at both ends.
std::string Trim(const std::string& s);

} // namespace identity
