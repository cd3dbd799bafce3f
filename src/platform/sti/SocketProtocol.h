#pragma once

#include "platform/sti/EscapeRecords.h"
#include "platform/sti/StiTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::sti {

// The protocol between the socket driver (in the tool) and a driver process (the virtual
// scanner daemon, later a USB driver process). One Unix stream socket per device, in
// <runtime>/sti/<name>.sock; the tool connects, the driver process answers. Both ends
// accept only a peer of their own user.
//
// Every message is one frame: a 12-byte head, then the payload. Little-endian.
//   0  u32  magic "KSTI" (4Bh 53h 54h 49h)
//   4  u16  protocol version (1)
//   6  u16  frame type
//   8  u32  payload length, at most kMaxFramePayload
// A frame whose magic, version, type or length is wrong, or whose payload does not have
// exactly the layout of its type, ends the connection.
//
// Requests (tool -> driver) and their replies:
//   Hello (empty)                       -> Identity: u16 vendor id, u16 product id,
//                                          u16 name length, name bytes (UTF-8, 1..255)
//   Lock (empty)                        -> Result: u32 StiResult (Ok or Busy)
//   Unlock (empty)                      -> Result: u32 StiResult
//   Escape: u32 code, u32 output capacity (<= kMaxEscapeOutput), u32 input length,
//           input bytes                 -> EscapeReply: u32 StiResult, u32 returned length
//                                          (<= the capacity asked), that many output bytes
// The driver serves requests in order; one reply per request. While one connection holds
// the lock, escape requests of other connections are answered with Busy.
inline constexpr std::uint32_t kFrameMagic = 0x4954534Bu; // "KSTI" read as a little-endian word
inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kFrameHeadSize = 12;
inline constexpr std::uint32_t kMaxEscapeOutput = kMaxEscapeData + kEscapeStatusSize;
inline constexpr std::uint32_t kMaxFramePayload = kMaxEscapeOutput + 64;
inline constexpr std::size_t kMaxLocalNameLength = 255;

enum class FrameType : std::uint16_t {
    Hello = 1,
    Identity = 2,
    Lock = 3,
    Unlock = 4,
    Result = 5,
    Escape = 6,
    EscapeReply = 7,
};

struct FrameHead {
    FrameType type = FrameType::Hello;
    std::uint32_t payloadLength = 0;
};

void EncodeFrameHead(FrameType type, std::uint32_t payloadLength, std::uint8_t (&head)[kFrameHeadSize]);
bool DecodeFrameHead(std::span<const std::uint8_t> head, FrameHead& out, std::string* why = nullptr);

struct IdentityPayload {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string localName;
};
std::vector<std::uint8_t> EncodeIdentity(const IdentityPayload& identity);
bool DecodeIdentity(std::span<const std::uint8_t> payload, IdentityPayload& out, std::string* why = nullptr);

std::vector<std::uint8_t> EncodeResult(StiResult result);
bool DecodeResult(std::span<const std::uint8_t> payload, StiResult& out, std::string* why = nullptr);

struct EscapeRequestPayload {
    std::uint32_t code = 0;
    std::uint32_t outputCapacity = 0;
    std::span<const std::uint8_t> input;
};
// The 12 bytes before the input bytes.
void EncodeEscapeRequestHead(std::uint32_t code, std::uint32_t outputCapacity, std::uint32_t inputLength,
                             std::uint8_t (&head)[12]);
bool DecodeEscapeRequest(std::span<const std::uint8_t> payload, EscapeRequestPayload& out,
                         std::string* why = nullptr);

struct EscapeReplyPayload {
    StiResult result = StiResult::Failed;
    std::span<const std::uint8_t> output;
};
// The 8 bytes before the output bytes.
void EncodeEscapeReplyHead(StiResult result, std::uint32_t returned, std::uint8_t (&head)[8]);
// capacity: what the request asked for; a reply that returns more is malformed.
bool DecodeEscapeReply(std::span<const std::uint8_t> payload, std::uint32_t capacity, EscapeReplyPayload& out,
                       std::string* why = nullptr);

// True for the values a peer may send as a StiResult.
bool IsKnownResult(std::uint32_t value);

} // namespace platform::sti
