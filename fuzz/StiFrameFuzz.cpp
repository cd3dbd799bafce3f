// The driver-socket frame reader and payload decoders on arbitrary bytes from a peer: they
// must never crash, and whatever they accept must encode back to the same bytes.
#include "platform/sti/SocketProtocol.h"
#include "platform/sti/SocketStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform::sti;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckPayload(const FrameHead& head, std::span<const std::uint8_t> payload)
{
    switch (head.type) {
    case FrameType::Identity: {
        IdentityPayload id;
        if (DecodeIdentity(payload, id)) {
            const auto again = EncodeIdentity(id);
            Check(std::vector<std::uint8_t>(payload.begin(), payload.end()) == again);
        }
        break;
    }
    case FrameType::Result: {
        StiResult r;
        if (DecodeResult(payload, r))
            Check(EncodeResult(r) == std::vector<std::uint8_t>(payload.begin(), payload.end()));
        break;
    }
    case FrameType::Escape: {
        EscapeRequestPayload req;
        if (DecodeEscapeRequest(payload, req)) {
            Check(req.outputCapacity <= kMaxEscapeOutput);
            Check(req.input.size() + 12 == payload.size());
            Check(req.input.data() == payload.data() + 12);
        }
        break;
    }
    case FrameType::EscapeReply: {
        for (std::uint32_t capacity : {0u, 72u, 4096u}) {
            EscapeReplyPayload rep;
            if (DecodeEscapeReply(payload, capacity, rep))
                Check(rep.output.size() <= capacity && rep.output.size() + 8 == payload.size());
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes arrive as a peer would send them, then end of stream. The stream takes them
    // from memory: a socket pair per input would cost more than the reading itself, and the
    // stream's tests show both give the same frames.
    const auto stream = CSocketStream::FromBytes(std::span<const std::uint8_t>(data, size));
    std::size_t consumed = 0;
    for (;;) {
        FrameHead head;
        std::vector<std::uint8_t> payload;
        const StiResult r = stream->ReadFrame(head, payload, std::chrono::seconds(1));
        if (r != StiResult::Ok)
            break;
        consumed += kFrameHeadSize + payload.size();
        Check(consumed <= size);
        Check(payload.size() == head.payloadLength && head.payloadLength <= kMaxFramePayload);
        CheckPayload(head, payload);
    }
    return 0;
}
