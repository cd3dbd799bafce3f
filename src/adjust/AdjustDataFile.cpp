/*
 * Builds an adjustment data file in memory and saves it in one go. The file is a header followed
 * by records, each a record header and its values as 16-bit numbers, low byte first. Field tables
 * give the offset and width of every header field, and GetField and SetField do the packing for
 * both kinds of header. The record count lives only in the file header's bytes, so AppendRecord
 * updates it there.
 */
#include "adjust/AdjustDataFile.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace adjustfile {

// Goes from the highest byte down, so the bytes 34h 12h give 1234h. Widths above 4 are read as 4.
// The block must reach the field's end, as nothing here checks it.
std::uint32_t GetField(std::span<const std::uint8_t> block, const layout::Field& field)
{
    std::uint32_t v = 0;
    for (std::size_t i = std::min<std::size_t>(field.width, 4); i-- > 0;)
        v = (v << 8) | block[field.offset + i];
    return v;
}

// Writes the low byte first and drops what does not fit: 12345h in a two-byte field is stored as
// 2345h.
void SetField(std::span<std::uint8_t> block, const layout::Field& field, std::uint32_t value)
{
    for (std::size_t i = 0; i < std::min<std::size_t>(field.width, 4); ++i)
        block[field.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

namespace {

// The enumerators index kRecordHeader, so their order must match that table and the values array
// in EncodeRecordHeader.
enum RecordField { kRecordSize, kSide, kChannels, kBits, kScaleField, kWidth, kWidthBytes, kDataBytes, kResolution,
                   kConstant, kSmoothed, kDropout, kEmphasis, kRecordFieldCount };
// Catches a field added on one side only; it compares the counts, not the order.
static_assert(std::size(kRecordHeader) == kRecordFieldCount);

enum FileField { kCreatedTime, kReserved, kRecordCount };

} // namespace

std::vector<std::uint8_t> EncodeRecordHeader(const RecordHeader& h)
{
    // Starting from zeros gives header bytes that no field covers a fixed value.
    std::vector<std::uint8_t> b(kRecordHeaderSize, 0);
    const std::uint32_t values[kRecordFieldCount] = {h.recordSize, h.side,       h.channels,   h.bitsPerValue, h.scale,
                                                     h.width,      h.widthBytes, h.dataBytes,  h.resolution,   h.constant,
                                                     h.smoothed,   h.dropout,    h.emphasis};
    for (int f = 0; f < kRecordFieldCount; ++f)
        SetField(b, kRecordHeader[f], values[f]);
    return b;
}

RecordHeader DecodeRecordHeader(std::span<const std::uint8_t> b)
{
    auto get = [&](int f) { return GetField(b, kRecordHeader[f]); };
    RecordHeader h;
    h.recordSize = static_cast<std::uint16_t>(get(kRecordSize));
    h.side = static_cast<std::uint16_t>(get(kSide));
    h.channels = static_cast<std::uint16_t>(get(kChannels));
    h.bitsPerValue = static_cast<std::uint16_t>(get(kBits));
    h.scale = get(kScaleField);
    h.width = get(kWidth);
    h.widthBytes = get(kWidthBytes);
    h.dataBytes = get(kDataBytes);
    h.resolution = static_cast<std::uint16_t>(get(kResolution));
    h.constant = static_cast<std::uint16_t>(get(kConstant));
    h.smoothed = get(kSmoothed);
    h.dropout = static_cast<std::uint8_t>(get(kDropout));
    h.emphasis = static_cast<std::uint8_t>(get(kEmphasis));
    return h;
}

std::size_t CompleteFileSize(std::uint32_t width300, std::uint32_t width600)
{
    // Per resolution: gray, colour and red-emphasis records (1 + 3 + 1 channels), each side.
    constexpr std::size_t kChannelsPerSide = 1 + 3 + 1;
    // Two resolutions, two sides and three records each.
    constexpr std::size_t kRecords = 12;
    // The leading 2 is the sides, the trailing 2 the bytes per value. Widths of 2550 and 5100 give
    // 51000 + 102000 = 153000 bytes of values, plus the headers.
    return kFileHeaderSize + kRecords * kRecordHeaderSize + 2 * kChannelsPerSide * width300 * 2 +
           2 * kChannelsPerSide * width600 * 2;
}

CAdjustDataFile::CAdjustDataFile(std::uint32_t createdTime) : m_bytes(kFileHeaderSize, 0)
{
    SetField(m_bytes, kFileHeader[kCreatedTime], createdTime);
    SetField(m_bytes, kFileHeader[kReserved], 0);
    SetField(m_bytes, kFileHeader[kRecordCount], 0);
}

// The header is stored as given, so the caller must keep its sizes in agreement with the number of
// values.
void CAdjustDataFile::AppendRecord(const RecordHeader& header, std::span<const std::uint32_t> values)
{
    const std::vector<std::uint8_t> h = EncodeRecordHeader(header);
    m_bytes.insert(m_bytes.end(), h.begin(), h.end());
    for (std::uint32_t v : values) {
        // Limited before it is split into two bytes; cutting alone would turn 65537 into 1.
        const std::uint32_t stored = std::min(v, kMaxCoefficient);
        m_bytes.push_back(static_cast<std::uint8_t>(stored));
        m_bytes.push_back(static_cast<std::uint8_t>(stored >> 8));
    }
    SetField(m_bytes, kFileHeader[kRecordCount], GetRecordCount() + 1);
}

std::uint32_t CAdjustDataFile::GetRecordCount() const
{
    return GetField(m_bytes, kFileHeader[kRecordCount]);
}

platform::ReplaceResult CAdjustDataFile::Save(const std::filesystem::path& path) const
{
    // The string serves as a byte container; built from a range, it keeps zero bytes.
    return platform::ReplaceFile(path, std::string(m_bytes.begin(), m_bytes.end()), {});
}

std::uint32_t CreatedTimeNow()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

} // namespace adjustfile
