/*
 * Reads S1, S2 and S3 lines in two steps and compares or copies address ranges. ParseLine splits a
 * line and starts the checksum sum from its count, checksum and address; Decode later adds the
 * data bytes and accepts the record only if the total ends in FFh. In between, the data waits as
 * text in m_text.
 */
#include "cdb/AddressData.h"

#include "platform/HexText.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

int HexDigit(char c)
{
    const int d = platform::HexDigitValue(c);
    if (d < 0)
        throw CRecordTextError("not a hexadecimal digit");
    return d;
}

// Hexadecimal digits, most significant first, either case; no prefix, sign or blanks.
std::uint32_t HexValue(std::string_view digits)
{
    std::uint32_t value = 0;
    for (char c : digits)
        value = (value << 4) | static_cast<std::uint32_t>(HexDigit(c));
    return value;
}

// Adds the four address bytes separately, as the checksum runs over bytes: 00012345h gives 01h +
// 23h + 45h = 69h.
std::uint32_t ByteSum(std::uint32_t value)
{
    return (value >> 24) + ((value >> 16) & 0xFFu) + ((value >> 8) & 0xFFu) + (value & 0xFFu);
}

} // namespace

CAddressData::CAddressData(bool decoded) : m_decoded(decoded) {}

CAddressData::CAddressData(std::uint32_t address, const std::uint8_t* bytes, std::size_t length)
    : m_address(address), m_decoded(bytes != nullptr && length != 0)
{
    if (bytes != nullptr) {
        m_bytes.Assign(bytes, length);
    } else {
        m_bytes.SetSize(length);
        m_bytes.Fill(0xFF);
    }
}

CAddressData::CAddressData(const CAddressData& other)
    : CMessage(other), m_address(other.m_address), m_bytes(other.m_bytes), m_decoded(other.m_decoded)
{
}

void CAddressData::Clear()
{
    // Leaves m_malformed alone; ParseLine resets that itself.
    m_address = 0;
    m_checkSum = 0;
    m_bytes.RemoveAll();
    m_text.clear();
    m_decoded = false;
    m_textLength = 0;
}

void CAddressData::ParseLine(std::string_view line)
{
    Clear();
    m_malformed = false;
    if (line.size() < 6)
        return;

    std::size_t digits = 0;
    // An S1 address has two bytes, S2 three and S3 four, at two digits each.
    if (line[0] == 'S' && line[1] == '1')
        digits = 4;
    else if (line[0] == 'S' && line[1] == '2')
        digits = 6;
    else if (line[0] == 'S' && line[1] == '3')
        digits = 8;
    else
        return; // S0, S5, S7-S9, blank and foreign lines carry no data

    // "S" + type + two count digits + address + two checksum digits.
    if (line.size() < 4 + digits + 2) {
        m_malformed = true;
        return;
    }
    std::uint32_t count = 0, address = 0, check = 0;
    try {
        count = HexValue(line.substr(2, 2));
        address = HexValue(line.substr(4, digits));
        check = HexValue(line.substr(line.size() - 2));
    } catch (const CRecordTextError&) {
        m_malformed = true;
        return;
    }
    m_address = address;
    // For S1 05 0010 AABB 85 this is 05h + 85h + 10h = 9Ah; Decode adds AAh and BBh and reaches
    // 1FFh, whose low byte FFh passes.
    m_checkSum = count + check + ByteSum(address);
    m_text.assign(line.substr(4 + digits, line.size() - 6 - digits));
    m_textLength = m_text.size();
}

void CAddressData::Decode()
{
    if (m_decoded || m_text.empty())
        return;
    if (m_text.size() % 2 != 0)
        throw CRecordTextError("odd number of hexadecimal digits");
    CMsgBuffer bytes(m_text.size() / 2);
    // Sums in a local, so a failed call leaves m_checkSum ready for the same test again.
    std::uint32_t sum = m_checkSum;
    for (std::size_t i = 0; i < bytes.GetSize(); ++i) {
        const auto b = static_cast<std::uint8_t>((HexDigit(m_text[2 * i]) << 4) | HexDigit(m_text[2 * i + 1]));
        bytes[i] = b;
        sum += b;
    }
    if ((sum & 0xFFu) != 0xFFu)
        throw CRecordTextError("checksum mismatch");
    // Only a line that passed every test becomes bytes; the text is no longer needed.
    m_bytes = std::move(bytes);
    m_decoded = true;
    // Swapping with a temporary gives up the string's storage; m_textLength stays, so
    // GetTextByteCount still answers after decoding.
    std::string().swap(m_text);
}

bool CAddressData::EqualBytes(const CAddressData& other) const
{
    const std::size_t n = std::min(GetLength(), other.GetLength());
    // With no common length the records count as equal, and memcmp is not called.
    return n == 0 || std::memcmp(GetData(), other.GetData(), n) == 0;
}

std::size_t CAddressData::OverlapLength(const CAddressData& a, const CAddressData& b)
{
    const std::uint64_t s = std::max<std::uint64_t>(a.m_address, b.m_address);
    const std::uint64_t e = std::min<std::uint64_t>(std::uint64_t{a.m_address} + a.GetLength(),
                                                    std::uint64_t{b.m_address} + b.GetLength());
    return s < e ? static_cast<std::size_t>(e - s) : 0;
}

void CAddressData::CopyOverlap(CAddressData& destination, const CAddressData& source)
{
    const std::size_t n = OverlapLength(destination, source);
    if (n == 0)
        return;
    const std::uint32_t s = std::max(destination.m_address, source.m_address);
    // Destination at 100h and source at 108h, 10h bytes each: s is 108h and n is 8, so source
    // offset 0 goes to destination offset 8. memmove also allows both to be the same record.
    std::memmove(destination.GetData() + (s - destination.m_address), source.GetData() + (s - source.m_address), n);
}
