#pragma once

#include <string>

namespace vscanner {

struct DeviceParts;

// The scanner's non-volatile memory kept in a file between runs (for the daemon): flash
// contents, both service pages (with the counters), adjustment and light adjustment pages,
// factory scale, registration data, feed sensor reference, double-feed data, configuration
// items and the serial EEPROM. The file is a magic text followed by tagged records (4-byte
// tag, 32-bit big-endian length, bytes); unknown tags are skipped. It is written atomically
// (temporary file beside it, fsync, rename), and a file that does not read back whole
// changes nothing. Writers of one file exclude each other (platform/ReplaceFile.h).
class CStateFile {
public:
    static bool Save(const DeviceParts& parts, const std::string& path, std::string* error = nullptr);
    static bool Load(DeviceParts& parts, const std::string& path, std::string* error = nullptr);
};

} // namespace vscanner
