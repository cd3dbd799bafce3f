#pragma once

#include "cdb/MsgBuffer.h"

#include <cstdint>
#include <string>

// What the scanner says about itself: standard inquiry data, the vital product data page F0h,
// firmware module records, and the measurement unit page sent before scanning.
namespace identity {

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
