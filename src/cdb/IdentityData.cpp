/*
 * Decodes identification blocks into plain structs and builds one page to send. The parsers differ
 * on short input: ParseInquiry keeps whatever characters arrived, ParseVitalProductData returns
 * its defaults, and ParseFirmwareInfo marks the module invalid.
 */
#include "cdb/IdentityData.h"

#include <algorithm>

namespace identity {

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // For " AB " the first and last non-blank positions are 1 and 2, so two characters are kept.
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

InquiryIdentity ParseInquiry(const CByteArray& data)
{
    InquiryIdentity id;
    id.text = layout::Chars(data, inquiry::kIdentityText);
    id.model = Trim(layout::Chars(data, inquiry::kModel));
    // The revision stays untrimmed, so a leading blank would make IsBootRevision false.
    id.revision = layout::Chars(data, inquiry::kRevision);
    return id;
}

bool IsBootRevision(const std::string& revision)
{
    return !revision.empty() && revision[0] == 'B';
}

VitalProductData ParseVitalProductData(const CMsgBuffer& page)
{
    VitalProductData v;
    // layout::Get does not check bounds, so the length must be tested before any field is read.
    if (page.GetSize() < vpd::kSize)
        return v;
    v.baseXResolution = static_cast<std::uint16_t>(layout::Get(page, vpd::kBaseXResolution));
    v.baseYResolution = static_cast<std::uint16_t>(layout::Get(page, vpd::kBaseYResolution));
    v.maxWidth = layout::Get(page, vpd::kMaxWidth);
    v.maxLength = layout::Get(page, vpd::kMaxLength);
    v.deviceCaps = static_cast<std::uint8_t>(layout::Get(page, vpd::kDeviceCaps));
    return v;
}

FirmwareModule ParseFirmwareInfo(const CMsgBuffer& block)
{
    FirmwareModule m;
    m.valid = block.GetSize() >= module::kSize && block.Sum() != 0;
    if (m.valid) {
        m.name = layout::CharsToZero(block, module::kName);
        m.version = layout::CharsToZero(block, module::kVersion);
    }
    return m;
}

CMsgBuffer MeasurementUnitPage(std::uint16_t divisor)
{
    CMsgBuffer b(unitpage::kSize);
    layout::Set(b, unitpage::kPageCode, 0x03);
    // The length counts the bytes after this one: 6 to 11 of the 12.
    layout::Set(b, unitpage::kPageLength, 0x06);
    layout::Set(b, unitpage::kBaseUnit, 0); // inch
    layout::Set(b, unitpage::kDivisor, divisor);
    return b;
}

} // namespace identity
