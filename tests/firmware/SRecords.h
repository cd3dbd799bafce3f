#pragma once

// S-record text written by the tests themselves: single lines and whole images.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fwtest {

using Bytes = std::vector<std::uint8_t>;

// One data line of type 1, 2 or 3 with a correct count and checksum; `count` replaces the
// count byte (the checksum then still agrees with it).
inline std::string SLine(int type, std::uint32_t address, const Bytes& data, int count = -1)
{
    const int addressBytes = type + 1;
    if (count < 0)
        count = static_cast<int>(data.size()) + addressBytes + 1;
    unsigned sum = static_cast<unsigned>(count);
    char buf[16];
    std::snprintf(buf, sizeof buf, "S%d%02X", type, count & 0xFF);
    std::string line = buf;
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned b = (address >> (8 * i)) & 0xFFu;
        sum += b;
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
    }
    for (std::uint8_t b : data) {
        sum += b;
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
    }
    std::snprintf(buf, sizeof buf, "%02X", ~sum & 0xFFu);
    return line + buf;
}

// A deterministic pattern, different for every address, so a byte in the wrong place shows.
inline Bytes Pattern(std::uint32_t address, std::size_t length, std::uint8_t seed = 0)
{
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        b[i] = static_cast<std::uint8_t>((a * 2654435761u >> 13) ^ (a >> 8) ^ seed);
    }
    return b;
}

// S3 lines of `perLine` bytes covering [address, address + data.size()), with a header and
// an end record, LF line ends.
inline std::string ImageText(std::uint32_t address, const Bytes& data, std::size_t perLine = 32)
{
    std::string text = "S00F000068656C6C6F202020202000003C\n";
    for (std::size_t off = 0; off < data.size(); off += perLine) {
        const std::size_t n = std::min(perLine, data.size() - off);
        text += SLine(3, address + static_cast<std::uint32_t>(off),
                      Bytes(data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off + n))) +
                "\n";
    }
    return text + "S70500000000FA\n";
}

} // namespace fwtest
