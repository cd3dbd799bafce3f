/*
 * Builds and checks the inline records that carry one command block and its data through an escape
 * call. The tool side builds a request and prepares a marked reply buffer; the driver side parses
 * the request and writes status and data into the reply. Both sides work on caller-owned memory
 * and must agree on the same length rules, because the parser accepts only an exact length.
 */
#include "platform/sti/EscapeRecords.h"

#include <algorithm>
#include <cstring>

namespace platform::sti {

namespace {
bool Fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}
bool RequestFits(EscapeDirection dir, std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                 std::uint32_t dataLength)
{
    // These limits keep the CDB inside its ten-byte field, clear of the length field at offset 14,
    // and bound the size calculation that follows.
    if (cdb.empty() || cdb.size() > kInlineCdbMax || dataLength > kMaxEscapeData)
        return false;
    // Data-out is copied by dataLength, so a shorter source would be read past its end. For the
    // other directions dataOut is ignored.
    return dir != EscapeDirection::Out || dataOut.size() >= dataLength;
}
} // namespace

std::size_t InlineRequestSize(EscapeDirection dir, std::uint32_t dataLength)
{
    // The minimum record already has room for four data bytes after the head: 4 bytes out give 28,
    // 5 give 29.
    if (dir == EscapeDirection::Out && dataLength > 4)
        return kInlineHeadSize + std::size_t(dataLength);
    return kInlineMinSize;
}

std::size_t BuildInlineRequest(EscapeDirection dir, std::span<const std::uint8_t> cdb,
                               std::span<const std::uint8_t> dataOut, std::uint32_t dataLength,
                               std::span<std::uint8_t> out)
{
    if (!RequestFits(dir, cdb, dataOut, dataLength))
        return 0;
    const std::size_t size = InlineRequestSize(dir, dataLength);
    // Checked before the first write, so a refused call leaves the buffer as it was.
    if (out.size() < size)
        return 0;
    // Clearing the head first leaves the unused CDB bytes and the reserved word at 16 zero.
    std::fill(out.begin(), out.begin() + std::ptrdiff_t(kInlineHeadSize), std::uint8_t(0));
    PutLe32(&out[0], static_cast<std::uint32_t>(dir));
    std::memcpy(&out[4], cdb.data(), cdb.size());
    PutLe16(&out[14], static_cast<std::uint16_t>(cdb.size()));
    PutLe32(&out[20], dataLength);
    // Short data-out bytes sit in the zero-padded last word.
    std::fill(out.begin() + std::ptrdiff_t(kInlineHeadSize), out.begin() + std::ptrdiff_t(size), std::uint8_t(0));
    if (dir == EscapeDirection::Out && dataLength > 0)
        std::memcpy(&out[kInlineHeadSize], dataOut.data(), dataLength);
    return size;
}

bool BuildInlineRequest(EscapeDirection dir, std::span<const std::uint8_t> cdb,
                        std::span<const std::uint8_t> dataOut, std::uint32_t dataLength,
                        std::vector<std::uint8_t>& out)
{
    // Checked here as well as in the span version, because resizing first would alter out on a
    // refused request.
    if (!RequestFits(dir, cdb, dataOut, dataLength))
        return false;
    out.resize(InlineRequestSize(dir, dataLength));
    return BuildInlineRequest(dir, cdb, dataOut, dataLength, std::span<std::uint8_t>(out)) != 0;
}

std::size_t InlineReplySize(EscapeDirection dir, std::uint32_t dataLength)
{
    // Only data-in adds to the reply: 512 bytes in give 580, while 512 bytes out give the minimum
    // of 72.
    std::size_t n = kEscapeStatusSize + (dir == EscapeDirection::In ? dataLength : 0);
    return std::max(n, kInlineMinReplySize);
}

void PrepareInlineReply(EscapeDirection dir, std::uint32_t dataLength, std::span<std::uint8_t> reply)
{
    std::fill(reply.begin(), reply.end(), std::uint8_t(0));
    // The 512 limit also keeps dataLength - 256 below from wrapping around, as the arithmetic is
    // unsigned.
    if (dir != EscapeDirection::In || dataLength < 512 || reply.size() < kEscapeStatusSize + dataLength)
        return;
    std::uint8_t* data = reply.data() + kEscapeStatusSize;
    data[0] = kReplyMarker;
    data[dataLength - 1] = kReplyMarker;
    // For 1024 bytes only offset 256 is marked here, since 768 is not below 768; for 512 bytes the
    // loop marks nothing and just the two end bytes carry the marker.
    for (std::size_t off = 256; off < dataLength - 256; off += 512)
        data[off] = kReplyMarker;
}

void PrepareInlineReply(EscapeDirection dir, std::uint32_t dataLength, std::vector<std::uint8_t>& reply)
{
    reply.resize(InlineReplySize(dir, dataLength));
    PrepareInlineReply(dir, dataLength, std::span<std::uint8_t>(reply));
}

bool ParseInlineRequest(std::span<const std::uint8_t> in, InlineRequest& out, std::string* why)
{
    if (in.size() < kInlineMinSize)
        return Fail(why, "request shorter than 28 bytes");
    const std::uint32_t dir = GetLe32(&in[0]);
    // Tested as a plain number before the cast, so no unknown enumerator value gets further.
    if (dir > 2)
        return Fail(why, "unknown direction");
    const std::uint16_t cdbLength = GetLe16(&in[14]);
    if (cdbLength == 0 || cdbLength > kInlineCdbMax)
        return Fail(why, "bad CDB length");
    const std::uint32_t dataLength = GetLe32(&in[20]);
    if (dataLength > kMaxEscapeData)
        return Fail(why, "data length too large");
    const auto direction = static_cast<EscapeDirection>(dir);
    if (direction == EscapeDirection::None && dataLength != 0)
        return Fail(why, "data length without a data phase");
    // Must stay in step with InlineRequestSize. With the exact length match below, it guarantees
    // that the data subspan lies within the record.
    std::size_t expected = kInlineMinSize;
    if (direction == EscapeDirection::Out && dataLength > 4)
        expected = kInlineHeadSize + std::size_t(dataLength);
    if (in.size() != expected)
        return Fail(why, "request length does not match its data length");
    // Filled only after the last check, so a refused record leaves out unchanged. Both spans point
    // into in, which must outlive them.
    out.direction = direction;
    out.cdb = in.subspan(4, cdbLength);
    out.dataLength = dataLength;
    out.dataOut = direction == EscapeDirection::Out ? in.subspan(kInlineHeadSize, dataLength)
                                                    : std::span<const std::uint8_t>();
    return true;
}

std::size_t WriteInlineStatus(std::span<std::uint8_t> reply, bool success, std::uint8_t scsiStatus,
                              std::span<const std::uint8_t> sense, std::size_t dataCount)
{
    const std::size_t length = kEscapeStatusSize + dataCount;
    if (reply.size() < length)
        return 0;
    // Just the status part is cleared, because the driver may already have placed its data-in
    // bytes behind it.
    std::fill(reply.begin(), reply.begin() + kEscapeStatusSize, std::uint8_t(0));
    PutLe32(&reply[0], success ? 1u : 0u);
    reply[kStatusScsiStatusOffset] = scsiStatus;
    // Longer sense data is cut to 14 bytes; shorter data leaves the rest zero.
    if (!sense.empty())
        std::memcpy(&reply[kStatusSenseOffset], sense.data(), std::min(sense.size(), kStatusSenseLength));
    PutLe32(&reply[kStatusDataCountOffset], static_cast<std::uint32_t>(dataCount));
    return length;
}

std::size_t WriteInlineReply(std::span<std::uint8_t> reply, bool success, std::uint8_t scsiStatus,
                             std::span<const std::uint8_t> sense, std::span<const std::uint8_t> dataIn)
{
    const std::size_t length = WriteInlineStatus(reply, success, scsiStatus, sense, dataIn.size());
    // A zero length means the buffer was too small for status and data together, so nothing may be
    // copied.
    if (length != 0 && !dataIn.empty())
        std::memcpy(&reply[kEscapeStatusSize], dataIn.data(), dataIn.size());
    return length;
}

} // namespace platform::sti
