// The driver-socket frame reader and payload decoders on arbitrary bytes from a peer: they
// must never crash, and whatever they accept must encode back to the same bytes.
#include "platform/sti/SocketProtocol.h"
#include "platform/sti/SocketStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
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
    // The bytes arrive as a peer would send them: through a socket, then end of stream.
    int fds[2];
    if (size > 64 * 1024 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    const int sndbuf = 256 * 1024;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    if (size && ::send(fds[0], data, size, MSG_NOSIGNAL) != ssize_t(size)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    ::close(fds[0]);
    CSocketStream stream(fds[1]);
    std::size_t consumed = 0;
    for (;;) {
        FrameHead head;
        std::vector<std::uint8_t> payload;
        const StiResult r = stream.ReadFrame(head, payload, std::chrono::seconds(1));
        if (r != StiResult::Ok)
            break;
        consumed += kFrameHeadSize + payload.size();
        Check(consumed <= size);
        Check(payload.size() == head.payloadLength && head.payloadLength <= kMaxFramePayload);
        CheckPayload(head, payload);
    }
    return 0;
}
