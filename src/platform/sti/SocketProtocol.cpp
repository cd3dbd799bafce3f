/*
 * Encodes and decodes the frames exchanged over the driver socket: a fixed head, followed by an
 * identity, result, escape request or escape reply payload. A receiver decodes the head first to
 * learn the type and payload length, then passes the payload to the matching decoder. Decoders
 * check every length before using it and fill their output only on success. Escape payloads are
 * returned as views, so the receive buffer must stay alive while they are used.
 */
#include "platform/sti/SocketProtocol.h"

#include <cstring>

namespace platform::sti {

namespace {
bool Fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}
} // namespace

// Relies on Unsupported having the highest value and on no gaps below it. A result numbered above
// it would be refused by both decoders that call this.
bool IsKnownResult(std::uint32_t value) { return value <= static_cast<std::uint32_t>(StiResult::Unsupported); }

void EncodeFrameHead(FrameType type, std::uint32_t payloadLength, std::uint8_t (&head)[kFrameHeadSize])
{
    // The head holds the magic at 0, version at 4, type at 6 and payload length at 8, all
    // little-endian through the Put helpers.
    PutLe32(&head[0], kFrameMagic);
    PutLe16(&head[4], kProtocolVersion);
    PutLe16(&head[6], static_cast<std::uint16_t>(type));
    PutLe32(&head[8], payloadLength);
}

bool DecodeFrameHead(std::span<const std::uint8_t> head, FrameHead& out, std::string* why)
{
    if (head.size() < kFrameHeadSize)
        return Fail(why, "short frame head");
    if (GetLe32(&head[0]) != kFrameMagic)
        return Fail(why, "bad magic");
    if (GetLe16(&head[4]) != kProtocolVersion)
        return Fail(why, "unsupported protocol version");
    const std::uint16_t type = GetLe16(&head[6]);
    // A range test, so a frame type added outside Hello to EscapeReply is refused until these
    // bounds change.
    if (type < static_cast<std::uint16_t>(FrameType::Hello) || type > static_cast<std::uint16_t>(FrameType::EscapeReply))
        return Fail(why, "unknown frame type");
    const std::uint32_t length = GetLe32(&head[8]);
    // The limit is applied before the length is handed out, so a caller can size its payload
    // buffer from it.
    if (length > kMaxFramePayload)
        return Fail(why, "frame too large");
    out.type = static_cast<FrameType>(type);
    out.payloadLength = length;
    return true;
}

std::vector<std::uint8_t> EncodeIdentity(const IdentityPayload& identity)
{
    // Cut by bytes, not characters. An empty name encodes as length 0, which DecodeIdentity
    // refuses, so callers must supply a name.
    const std::size_t n = std::min(identity.localName.size(), kMaxLocalNameLength);
    std::vector<std::uint8_t> p(6 + n);
    PutLe16(&p[0], identity.vendorId);
    PutLe16(&p[2], identity.productId);
    PutLe16(&p[4], static_cast<std::uint16_t>(n));
    std::memcpy(p.data() + 6, identity.localName.data(), n);
    return p;
}

bool DecodeIdentity(std::span<const std::uint8_t> payload, IdentityPayload& out, std::string* why)
{
    if (payload.size() < 6)
        return Fail(why, "short identity");
    const std::uint16_t n = GetLe16(&payload[4]);
    // The name must fill the payload exactly: a three-byte name needs 9 bytes, with no trailing
    // data allowed.
    if (n == 0 || n > kMaxLocalNameLength || payload.size() != 6u + n)
        return Fail(why, "bad identity name length");
    // Bytes from 0x80 up pass, so UTF-8 names are accepted; line breaks and embedded nulls are
    // not.
    for (std::size_t i = 0; i < n; ++i)
        if (payload[6 + i] < 0x20 || payload[6 + i] == 0x7F)
            return Fail(why, "control character in identity name");
    out.vendorId = GetLe16(&payload[0]);
    out.productId = GetLe16(&payload[2]);
    out.localName.assign(reinterpret_cast<const char*>(payload.data() + 6), n);
    return true;
}

std::vector<std::uint8_t> EncodeResult(StiResult result)
{
    std::vector<std::uint8_t> p(4);
    PutLe32(p.data(), static_cast<std::uint32_t>(result));
    return p;
}

bool DecodeResult(std::span<const std::uint8_t> payload, StiResult& out, std::string* why)
{
    if (payload.size() != 4)
        return Fail(why, "bad result length");
    const std::uint32_t v = GetLe32(payload.data());
    if (!IsKnownResult(v))
        return Fail(why, "unknown result");
    out = static_cast<StiResult>(v);
    return true;
}

// Writes only the fixed part. The input bytes follow it in the same payload, so the frame's
// payload length is 12 + inputLength.
void EncodeEscapeRequestHead(std::uint32_t code, std::uint32_t outputCapacity, std::uint32_t inputLength,
                             std::uint8_t (&head)[12])
{
    PutLe32(&head[0], code);
    PutLe32(&head[4], outputCapacity);
    PutLe32(&head[8], inputLength);
}

bool DecodeEscapeRequest(std::span<const std::uint8_t> payload, EscapeRequestPayload& out, std::string* why)
{
    // Besides protecting the field reads, this keeps the unsigned size() - 12 below from wrapping
    // around.
    if (payload.size() < 12)
        return Fail(why, "short escape request");
    const std::uint32_t capacity = GetLe32(&payload[4]);
    const std::uint32_t inputLength = GetLe32(&payload[8]);
    if (capacity > kMaxEscapeOutput)
        return Fail(why, "escape output too large");
    // The inner length must agree with the frame: a 40-byte payload has to declare 28 input bytes.
    if (payload.size() - 12 != inputLength)
        return Fail(why, "escape input length does not match the frame");
    out.code = GetLe32(&payload[0]);
    out.outputCapacity = capacity;
    // A view into payload, not a copy.
    out.input = payload.subspan(12);
    return true;
}

void EncodeEscapeReplyHead(StiResult result, std::uint32_t returned, std::uint8_t (&head)[8])
{
    PutLe32(&head[0], static_cast<std::uint32_t>(result));
    PutLe32(&head[4], returned);
}

bool DecodeEscapeReply(std::span<const std::uint8_t> payload, std::uint32_t capacity, EscapeReplyPayload& out,
                       std::string* why)
{
    if (payload.size() < 8)
        return Fail(why, "short escape reply");
    const std::uint32_t result = GetLe32(&payload[0]);
    const std::uint32_t returned = GetLe32(&payload[4]);
    if (!IsKnownResult(result))
        return Fail(why, "unknown escape result");
    // capacity is the receiver's own limit, not a field of the reply, so output accepted here fits
    // a buffer of that size.
    if (returned > capacity)
        return Fail(why, "escape reply longer than asked");
    // The output must fill the rest of the payload: 72 returned bytes need a payload of 80. This
    // holds for failed results too.
    if (payload.size() - 8 != returned)
        return Fail(why, "escape reply length does not match the frame");
    out.result = static_cast<StiResult>(result);
    out.output = payload.subspan(8);
    return true;
}

const char* StiResultText(StiResult r)
{
    switch (r) {
    case StiResult::Ok: return "ok";
    case StiResult::Failed: return "failed";
    case StiResult::NoDevice: return "no such device";
    case StiResult::Timeout: return "timed out";
    case StiResult::Busy: return "device in use";
    case StiResult::Disconnected: return "driver connection lost";
    case StiResult::BadRecord: return "malformed record";
    case StiResult::NotLocked: return "not locked";
    case StiResult::Unsupported: return "not supported";
    }
    // Reached for a value that matches no case, so the caller gets printable text rather than
    // null.
    return "unknown";
}

} // namespace platform::sti
