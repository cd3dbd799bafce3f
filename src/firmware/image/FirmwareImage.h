#pragma once

#include "cdb/AddressDataList.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Why an image file cannot be loaded: the line (1-based; 0 when the file itself could not be
// read) and what is wrong with it, or the system's reason.
struct FirmwareFileError {
    std::size_t line = 0;
    std::string what;

    // "line 12: checksum mismatch", or the reason alone for a file that cannot be read.
    std::string Text() const;
};

// A firmware image file (Motorola S-records) read whole and checked before anything is sent
// to the scanner: every S1, S2 and S3 line is split and decoded, and one that cannot be read
// refuses the file, so a bad file leaves the scanner running its main firmware. S0, S5, S7,
// S8 and S9 lines, foreign lines and lines shorter than 6 characters carry no data and are
// passed over. One CR before a line end is part of the line end.
class CFirmwareImage {
public:
    CFirmwareImage() = default;
    CFirmwareImage(CFirmwareImage&&) = default;
    CFirmwareImage& operator=(CFirmwareImage&&) = default;

    // Reads a regular file; on failure the image is left empty.
    std::optional<FirmwareFileError> Load(const std::filesystem::path& path);
    std::optional<FirmwareFileError> Parse(std::string_view text);

    // One record per data line, decoded, in file order; the block building consumes them.
    CAddressDataList& Records() { return *m_records; }
    const CAddressDataList& Records() const { return *m_records; }
    // The data bytes of all lines together.
    std::size_t DataBytes() const { return m_dataBytes; }

    // The progress range shown while the blocks are built: the file's data bytes rounded up
    // to a multiple of 8192.
    static std::size_t FirstRange(std::size_t dataBytes);

private:
    std::unique_ptr<CAddressDataList> m_records = std::make_unique<CAddressDataList>();
    std::size_t m_dataBytes = 0;
};
