/*
 * Turns S-record text into a list of decoded records, all or nothing. Load reads the file and
 * hands its text to Parse, which empties the image first, collects the records in a list of its
 * own and installs that list only after the last line has passed. The first bad line ends parsing
 * with its number and reason.
 */
#include "firmware/image/FirmwareImage.h"

#include "platform/TrustedFile.h"

#include <cstring>
#include <memory>

namespace {

// Characters of "S" + type + count + address + checksum for a data line, 0 for a line that
// carries no data.
std::size_t FieldLength(std::string_view line)
{
    if (line.size() < 2 || line[0] != 'S')
        return 0;
    switch (line[1]) {
    case '1':
        // For S1, the type and the two count digits make 4 characters, then come 4 address digits
        // and 2 checksum digits, so 10 at least.
        return 4 + 4 + 2;
    case '2':
        return 4 + 6 + 2;
    case '3':
        return 4 + 8 + 2;
    default:
        return 0;
    }
}

// Why ParseLine refused a data line of at least 6 characters.
std::string MalformedReason(std::string_view line)
{
    if (line.size() < FieldLength(line))
        return "too short for its count, address and checksum";
    return "the count, address or checksum is not hexadecimal";
}

} // namespace

std::string FirmwareFileError::Text() const
{
    if (line == 0)
        return what;
    return "line " + std::to_string(line) + ": " + what;
}

// Rounds up by integer division: 8193 bytes give 16384, 8192 stay 8192 and 0 stays 0.
std::size_t CFirmwareImage::FirstRange(std::size_t dataBytes)
{
    constexpr std::size_t kStep = 8192;
    return (dataBytes + kStep - 1) / kStep * kStep;
}

std::optional<FirmwareFileError> CFirmwareImage::Load(const std::filesystem::path& path)
{
    std::string text;
    if (const int error = platform::ReadRegularFile(path, text); error != 0) {
        m_records->RemoveAll();
        m_dataBytes = 0;
        return FirmwareFileError{0, path.string() + ": " + std::strerror(error)};
    }
    return Parse(text);
}

std::optional<FirmwareFileError> CFirmwareImage::Parse(std::string_view text)
{
    m_records->RemoveAll();
    m_dataBytes = 0;
    auto records = std::make_unique<CAddressDataList>();
    std::size_t total = 0;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        // Skipped lines count too, so the number reported matches the line in the file.
        ++lineNo;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() < 6 || FieldLength(line) == 0)
            continue;

        auto record = std::make_unique<CAddressData>();
        record->ParseLine(line);
        if (record->IsMalformed())
            return FirmwareFileError{lineNo, MalformedReason(line)};
        try {
            record->Decode();
        } catch (const CRecordTextError& e) {
            return FirmwareFileError{lineNo, e.what()};
        }
        // Decode tests the checksum only of a line with data; one without must pass it too.
        if (!record->IsDecoded() && (record->GetCheckSum() & 0xFFu) != 0xFFu)
            return FirmwareFileError{lineNo, "checksum mismatch"};
        total += record->GetLength();
        // A record without data has still been checked above, but is not kept.
        if (record->GetLength() != 0)
            records->AddTail(std::move(record));
    }
    // This frees the previous list, so a reference taken from Records() before the call dangles
    // afterwards.
    m_records = std::move(records);
    m_dataBytes = total;
    return std::nullopt;
}
