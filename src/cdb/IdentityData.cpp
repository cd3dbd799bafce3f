#include "cdb/IdentityData.h"

#include <algorithm>

namespace identity {

namespace {
// Characters [from, to) of the buffer, those beyond its end left out.
std::string Chars(const CByteArray& data, std::size_t from, std::size_t to)
{
    to = std::min(to, data.GetSize());
    if (from >= to)
        return {};
    return std::string(data.GetData() + from, data.GetData() + to);
}

std::string UpToZero(const CByteArray& data, std::size_t from, std::size_t to)
{
    std::string s = Chars(data, from, to);
    return s.substr(0, s.find('\0'));
}
} // namespace

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

InquiryIdentity ParseInquiry(const CByteArray& data)
{
    InquiryIdentity id;
    id.text = Chars(data, 8, 36);
    id.model = Trim(id.text.size() > 8 ? id.text.substr(8, 8) : std::string());
    id.revision = Chars(data, 32, 36);
    return id;
}

bool IsBootRevision(const std::string& revision)
{
    return !revision.empty() && revision[0] == 'B';
}

VitalProductData ParseVitalProductData(const CMsgBuffer& page)
{
    VitalProductData v;
    if (page.GetSize() < 30)
        return v;
    v.baseXResolution = page.GetWord(5);
    v.baseYResolution = page.GetWord(7);
    v.maxWidth = page.GetLong(20);
    v.maxLength = page.GetLong(24);
    v.deviceCaps = page.GetByte(29);
    return v;
}

FirmwareModule ParseFirmwareInfo(const CMsgBuffer& block)
{
    FirmwareModule m;
    m.valid = block.GetSize() >= 24 && block.Sum() != 0;
    if (m.valid) {
        m.name = UpToZero(block, 0, 16);
        m.version = UpToZero(block, 16, 24);
    }
    return m;
}

CMsgBuffer MeasurementUnitPage(std::uint16_t divisor)
{
    CMsgBuffer b(12);
    b.SetByte(4, 0x03);
    b.SetByte(5, 0x06);
    b.SetWord(8, divisor);
    return b;
}

} // namespace identity
