#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

namespace vscanner {

// Sense key with additional sense code and qualifier.
struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool operator==(const SenseCode&) const = default;
};

// The answers the scanner gives, by meaning.
namespace sense {
inline constexpr SenseCode kNone{0, 0, 0};
inline constexpr SenseCode kNotReady{2, 0x04, 0x00};
inline constexpr SenseCode kBecomingReady{2, 0x04, 0x01};
inline constexpr SenseCode kPaperJam{3, 0x80, 0x00};
inline constexpr SenseCode kCoverOpen{3, 0x80, 0x01};
inline constexpr SenseCode kNoPaper{3, 0x3A, 0x00};
inline constexpr SenseCode kHardwareDiagnostic{4, 0x80, 0x04};
inline constexpr SenseCode kFlashEraseFailed{4, 0x51, 0x00};
inline constexpr SenseCode kFlashWriteFailed{4, 0x0C, 0x00};
inline constexpr SenseCode kParameterListLength{5, 0x1A, 0x00};
inline constexpr SenseCode kInvalidOpcode{5, 0x20, 0x00};
inline constexpr SenseCode kInvalidCdbField{5, 0x24, 0x00};
inline constexpr SenseCode kInvalidParameterField{5, 0x26, 0x00};
inline constexpr SenseCode kCommandSequence{5, 0x2C, 0x00};
} // namespace sense

// Thrown by a command handler to end the command with CHECK CONDITION.
class CSenseError : public std::runtime_error {
public:
    explicit CSenseError(const SenseCode& code, std::uint32_t information = 0, bool ili = false)
        : std::runtime_error("scsi check condition"), m_code(code), m_information(information), m_ili(ili)
    {
    }
    const SenseCode& Code() const { return m_code; }
    std::uint32_t Information() const { return m_information; }
    bool Ili() const { return m_ili; }

private:
    SenseCode m_code;
    std::uint32_t m_information;
    bool m_ili;
};

using SenseBytes = std::array<std::uint8_t, 14>;

// Fixed-format sense data: byte 0 70h, byte 2 key + ILI (20h), bytes 3-6 INFORMATION
// (big-endian), byte 7 additional length 6, byte 12 ASC, byte 13 ASCQ.
SenseBytes FormatSense(const SenseCode& code, std::uint32_t information = 0, bool ili = false);

// The device's sense state: the sense of the last failed command stays until the host
// fetches it with REQUEST SENSE, even across commands that succeed in between.
class CSenseData {
public:
    void Set(const SenseBytes& bytes) { m_pending = bytes; m_hasPending = true; }
    // What REQUEST SENSE returns: the pending sense, or "no sense"; clears it.
    SenseBytes Take();
    bool HasPending() const { return m_hasPending; }
    void Clear() { m_hasPending = false; }

private:
    SenseBytes m_pending{};
    bool m_hasPending = false;
};

} // namespace vscanner
