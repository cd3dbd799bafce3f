#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::sti {

// The records of escape 1 (execute one command block) in their self-contained inline form:
// the request carries its data-out bytes and the reply carries the status and the data-in
// bytes, so no address ever crosses the escape call. All fields are little-endian.
//
// Request (24-byte head, then data-out bytes; at least 28 bytes in all):
//   0  u32  direction (EscapeDirection)
//   4  10   CDB bytes, the rest zero
//   14 u16  CDB length
//   16 u32  reserved, 0
//   20 u32  data length
//   24 n    data-out bytes (direction Out only)
// Its length is data length + 24 for data-out of more than 4 bytes, otherwise 28.
//
// Reply: the 68-byte status, then the data-in bytes. The tool provides data length + 68
// bytes (data length counts for data-in only), never fewer than 72.
//
// Status (68 bytes): word 0 is 1 when the command succeeded, else 0. Our drivers also fill
//   4  u8   SCSI status byte of the device
//   8  14   sense bytes the device reported with a check condition
//   24 u32  number of data-in bytes that follow the status
// The tool reads only word 0.
enum class EscapeDirection : std::uint32_t { None = 0, In = 1, Out = 2 };

inline constexpr std::size_t kInlineHeadSize = 24;
inline constexpr std::size_t kInlineMinSize = 28;
inline constexpr std::size_t kEscapeStatusSize = 68;
inline constexpr std::size_t kInlineMinReplySize = 72;
inline constexpr std::size_t kInlineCdbMax = 10;
inline constexpr std::size_t kStatusScsiStatusOffset = 4;
inline constexpr std::size_t kStatusSenseOffset = 8;
inline constexpr std::size_t kStatusSenseLength = 14;
inline constexpr std::size_t kStatusDataCountOffset = 24;
// Largest data phase one escape may carry (the tool reads in blocks of up to 1 MiB; flash
// images are sent in smaller parts).
inline constexpr std::uint32_t kMaxEscapeData = 16u << 20;
inline constexpr std::uint8_t kReplyMarker = 0x62;

// Tool side. Returns false (out untouched) when the CDB is empty or longer than the record
// holds, or the data length exceeds kMaxEscapeData.
bool BuildInlineRequest(EscapeDirection dir, std::span<const std::uint8_t> cdb,
                        std::span<const std::uint8_t> dataOut, std::uint32_t dataLength,
                        std::vector<std::uint8_t>& out);
// The same into a caller's buffer of at least InlineRequestSize bytes; the record's length,
// or 0 (out untouched) on the failures above or a buffer too small.
std::size_t BuildInlineRequest(EscapeDirection dir, std::span<const std::uint8_t> cdb,
                               std::span<const std::uint8_t> dataOut, std::uint32_t dataLength,
                               std::span<std::uint8_t> out);
std::size_t InlineRequestSize(EscapeDirection dir, std::uint32_t dataLength);
std::size_t InlineReplySize(EscapeDirection dir, std::uint32_t dataLength);
// Sizes the reply buffer, zero-fills it and, for a data-in part of 512 bytes or more, places
// the marker byte at its first and last byte and at every offset 256 + 512*k below
// (length - 256), so bytes the driver never wrote stay recognisable.
void PrepareInlineReply(EscapeDirection dir, std::uint32_t dataLength, std::vector<std::uint8_t>& reply);
// The same in a caller's buffer of exactly InlineReplySize bytes.
void PrepareInlineReply(EscapeDirection dir, std::uint32_t dataLength, std::span<std::uint8_t> reply);

// Driver side: a request with every field checked against the record's length.
struct InlineRequest {
    EscapeDirection direction = EscapeDirection::None;
    std::span<const std::uint8_t> cdb;
    std::uint32_t dataLength = 0;
    std::span<const std::uint8_t> dataOut; // direction Out only
};
// Returns false with a short reason for a record that is not exactly what the tool sends.
bool ParseInlineRequest(std::span<const std::uint8_t> in, InlineRequest& out, std::string* why = nullptr);

// Driver side: fills the reply (status then data-in bytes; the caller's buffer must hold
// kEscapeStatusSize + dataIn.size() bytes). Returns the reply length.
std::size_t WriteInlineReply(std::span<std::uint8_t> reply, bool success, std::uint8_t scsiStatus,
                             std::span<const std::uint8_t> sense, std::span<const std::uint8_t> dataIn);
// The same for a driver that wrote its `dataCount` data-in bytes into the reply itself:
// fills the status only. Returns the reply length, 0 when the buffer cannot hold them.
std::size_t WriteInlineStatus(std::span<std::uint8_t> reply, bool success, std::uint8_t scsiStatus,
                              std::span<const std::uint8_t> sense, std::size_t dataCount);

inline std::uint32_t GetLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t GetLe16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline void PutLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

} // namespace platform::sti
