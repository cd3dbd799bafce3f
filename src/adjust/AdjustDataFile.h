#pragma once

#include "cdb/FieldLayout.h"
#include "platform/ReplaceFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The coefficient file of the white-reference light adjustment ("Dokotai.dat", and its
// unsmoothed companion "DokotaiRaw.dat"): a 12-byte header, then records of a 34-byte header
// and 16-bit coefficients. The scanner's firmware reads the same bytes from its flash, so
// the layout is fixed. All numbers are little-endian (unlike the command pages).
namespace adjustfile {

inline constexpr const char* kSmoothedName = "Dokotai.dat";
inline constexpr const char* kRawName = "DokotaiRaw.dat";

inline constexpr std::size_t kFileHeaderSize = 12;
inline constexpr layout::Field kFileHeader[] = {
    {"createdTime", 0, 4}, // seconds since 1970-01-01 00:00 UTC, low 32 bits
    {"reserved", 4, 4},    // 0
    {"recordCount", 8, 4},
};
static_assert(layout::Fits(kFileHeader, kFileHeaderSize));

inline constexpr std::size_t kRecordHeaderSize = 34;
inline constexpr layout::Field kRecordHeader[] = {
    {"recordSize", 0, 2},   // 34
    {"side", 2, 2},         // 0 front, 1 back
    {"channels", 4, 2},     // 1 or 3
    {"bitsPerValue", 6, 2}, // 16
    {"scale", 8, 4},        // the coefficient that means 1.0: 4096
    {"width", 12, 4},       // values per channel: the full width at the record's resolution
    {"widthBytes", 16, 4},  // width x 2
    {"dataBytes", 20, 4},   // channels x width x 2
    {"resolution", 24, 2},  // 300 or 600
    {"constant", 26, 2},    // 1
    {"smoothed", 28, 4},    // 1 in "Dokotai.dat", 0 in "DokotaiRaw.dat"
    {"dropout", 32, 1},     // the colour mode's dropout byte
    {"emphasis", 33, 1},    // the colour mode's red-emphasis byte
};
static_assert(layout::Fits(kRecordHeader, kRecordHeaderSize));

inline constexpr std::uint32_t kScale = 4096;
inline constexpr std::uint32_t kMaxCoefficient = 65535;

// One record header as host numbers.
struct RecordHeader {
    std::uint16_t recordSize = kRecordHeaderSize;
    std::uint16_t side = 0;
    std::uint16_t channels = 1;
    std::uint16_t bitsPerValue = 16;
    std::uint32_t scale = 0;
    std::uint32_t width = 0;
    std::uint32_t widthBytes = 0;
    std::uint32_t dataBytes = 0;
    std::uint16_t resolution = 0;
    std::uint16_t constant = 1;
    std::uint32_t smoothed = 0;
    std::uint8_t dropout = 0;
    std::uint8_t emphasis = 0;

    bool operator==(const RecordHeader&) const = default;
};

// The 34 bytes of a header, and back.
std::vector<std::uint8_t> EncodeRecordHeader(const RecordHeader& header);
RecordHeader DecodeRecordHeader(std::span<const std::uint8_t> bytes);

// Reads a field of a little-endian block (the block must hold it) / stores one.
std::uint32_t GetField(std::span<const std::uint8_t> block, const layout::Field& field);
void SetField(std::span<std::uint8_t> block, const layout::Field& field, std::uint32_t value);

// The size of a complete file: twelve records (three modes, both sides, two resolutions)
// of one-, three- and one-channel data at the two full widths.
std::size_t CompleteFileSize(std::uint32_t width300, std::uint32_t width600);

// A coefficient file built in memory: the header with the time of writing, then the records
// one by one, each raising the header's record count. Save puts the whole file in place by
// replace-and-rename, so a reader never finds half a file.
class CAdjustDataFile {
public:
    explicit CAdjustDataFile(std::uint32_t createdTime);

    // Appends a record: the header as given, then the values, each stored as 16 bits (a
    // value of 65536 or more as 65535).
    void AppendRecord(const RecordHeader& header, std::span<const std::uint32_t> values);
    std::uint32_t GetRecordCount() const;
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

    [[nodiscard]] platform::ReplaceResult Save(const std::filesystem::path& path) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

// The seconds since 1970 of now, low 32 bits, as the file header holds them.
std::uint32_t CreatedTimeNow();

} // namespace adjustfile
