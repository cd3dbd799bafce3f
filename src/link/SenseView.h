#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Fixed-format sense data read through named fields. Every field is checked against the
// number of bytes the device actually returned: a field that lies (partly) past them reads
// as absent, never as a stray byte.
//
//   name          offset width  bits
//   response code  0      1     0-6 (70h current, 71h deferred errors)
//   sense key      2      1     0-3
//   ILI            2      1     5   (incorrect length indicator)
//   information    3      4         big-endian
//   ASC            12     1
//   ASCQ           13     1
class CSenseView {
public:
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t width; // bytes, big-endian
        std::uint32_t mask;
    };
    static constexpr Field kResponseCode{"response code", 0, 1, 0x7F};
    static constexpr Field kSenseKey{"sense key", 2, 1, 0x0F};
    static constexpr Field kIli{"ILI", 2, 1, 0x20};
    static constexpr Field kInformation{"information", 3, 4, 0xFFFFFFFF};
    static constexpr Field kAsc{"ASC", 12, 1, 0xFF};
    static constexpr Field kAscq{"ASCQ", 13, 1, 0xFF};
    static constexpr Field kFields[] = {kResponseCode, kSenseKey, kIli, kInformation, kAsc, kAscq};

    // The bytes the device returned (the full fixed format is 14 bytes; fewer is allowed).
    explicit CSenseView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // The field's value (masked, shifted down to its lowest set mask bit); nothing when
    // the bytes end before the field does.
    std::optional<std::uint32_t> Get(const Field& field) const;

    std::optional<std::uint32_t> SenseKey() const { return Get(kSenseKey); }
    std::optional<std::uint32_t> Asc() const { return Get(kAsc); }
    std::optional<std::uint32_t> Ascq() const { return Get(kAscq); }
    std::optional<std::uint32_t> Information() const { return Get(kInformation); }
    bool Ili() const { return Get(kIli).value_or(0) != 0; }
    // ASC * 256 + ASCQ, when both are present.
    std::optional<std::uint32_t> AscAscq() const;

    std::size_t Size() const { return m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
};
