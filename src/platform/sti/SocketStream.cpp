/*
 * Moves whole protocol frames over a Unix stream socket, with time limits. Reads pass through a
 * buffer that is kept between calls, since one receive may bring the start of the next frame
 * along; large remainders bypass it. Each receive or send is non-blocking, and poll does the
 * waiting when the socket is not ready. A failure partway leaves the stream inside a frame, so
 * callers have to give the stream up instead of trying again.
 */
#include "platform/sti/SocketStream.h"

#include "platform/SpinWait.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::sti {

CSocketStream::~CSocketStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Shuts down without closing: a thread waiting on the socket wakes up and sees the end, and the
// descriptor number cannot be reused beneath it. The destructor closes it.
void CSocketStream::Shutdown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

// Makes a stream without a socket: frames are read from the given bytes, and reading past them
// gives Disconnected.
std::unique_ptr<CSocketStream> CSocketStream::FromBytes(std::span<const std::uint8_t> received)
{
    auto stream = std::make_unique<CSocketStream>(-1);
    stream->m_buffer = std::make_unique<std::uint8_t[]>(std::max(received.size(), kReadBufferSize));
    std::copy(received.begin(), received.end(), stream->m_buffer.get());
    stream->m_bufferEnd = received.size();
    return stream;
}

bool CSocketStream::PeerIsSameUser(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer's messages. If they cannot be read, the
    // peer counts as another user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

StiResult CSocketStream::Connect(const std::string& path, std::unique_ptr<CSocketStream>& out)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return StiResult::NoDevice;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return StiResult::Failed;
    // A missing file and a socket nobody listens on both end here, as NoDevice.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return StiResult::NoDevice;
    }
    if (!PeerIsSameUser(fd)) {
        PlatformLog("driver socket %s belongs to another user; refused", path.c_str());
        ::close(fd);
        return StiResult::NoDevice;
    }
    // The stream owns the descriptor from here on; the failure paths above close it themselves.
    out = std::make_unique<CSocketStream>(fd);
    return StiResult::Ok;
}

StiResult CSocketStream::WaitFor(short events, std::optional<IClock::TimePoint> deadline)
{
    IClock& clock = GetClock();
    for (;;) {
        pollfd p {m_fd, events, 0};
        // With a deadline, poll runs in slices and the time is checked on the platform clock after
        // each, so a timeout may come up to about a slice late. Without one, poll waits
        // indefinitely.
        const int n = ::poll(&p, 1, deadline ? kPollSliceMs : -1);
        if (n > 0)
            return StiResult::Ok; // readiness, hang-up and errors all surface in the next call
        if (n < 0 && errno != EINTR)
            return StiResult::Disconnected;
        if (deadline && clock.Now() >= *deadline)
            return StiResult::Timeout;
    }
}

StiResult CSocketStream::ReceiveSome(std::uint8_t* p, std::size_t n, std::size_t& got,
                                     std::optional<IClock::TimePoint> deadline)
{
    if (m_fd < 0)
        return StiResult::Disconnected; // a stream over bytes ends where they end
    StiResult r = StiResult::Ok;
    // Returns true once the matter is settled, by data, end of stream or an error, with the
    // outcome in r. False means only that nothing has arrived yet.
    auto attempt = [&] {
        for (;;) {
            const ssize_t k = ::recv(m_fd, p, n, MSG_DONTWAIT);
            if (k > 0) {
                got = std::size_t(k);
                r = StiResult::Ok;
                return true;
            }
            if (k == 0) {
                r = StiResult::Disconnected;
                return true;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                r = StiResult::Disconnected;
                return true;
            }
            return false;
        }
    };
    if (SpinUntil(attempt, kSpinReads, 4))
        return r;
    for (;;) {
        r = WaitFor(POLLIN, deadline);
        if (r != StiResult::Ok)
            return r;
        // Readiness is only a hint; if the read still finds nothing, the loop waits again under
        // the same deadline.
        if (attempt())
            return r;
    }
}

StiResult CSocketStream::ReadExact(std::uint8_t* p, std::size_t n, std::optional<IClock::TimePoint> deadline)
{
    for (;;) {
        // Example: 12 bytes are wanted and 5 are buffered. These 5 are copied, the buffer is
        // refilled, and the next pass takes the other 7 if they have come.
        const std::size_t buffered = std::min(n, m_bufferEnd - m_bufferBegin);
        if (buffered) {
            std::memcpy(p, m_buffer.get() + m_bufferBegin, buffered);
            m_bufferBegin += buffered;
            p += buffered;
            n -= buffered;
        }
        if (n == 0)
            return StiResult::Ok;
        std::size_t got = 0;
        StiResult r;
        // Bytes are still missing only when the buffer has been used up, so reading past it keeps
        // the stream in order.
        if (n >= kReadBufferSize) {
            // A large payload goes straight to its place.
            r = ReceiveSome(p, n, got, deadline);
            if (r != StiResult::Ok)
                return r;
            p += got;
            n -= got;
            continue;
        }
        if (!m_buffer)
            m_buffer = std::make_unique<std::uint8_t[]>(kReadBufferSize);
        r = ReceiveSome(m_buffer.get(), kReadBufferSize, got, deadline);
        if (r != StiResult::Ok)
            return r;
        // Set only after a successful receive. What this call does not use stays for the next one.
        m_bufferBegin = 0;
        m_bufferEnd = got;
    }
}

StiResult CSocketStream::ReadFrame(FrameHead& head, std::vector<std::uint8_t>& payload,
                                   std::optional<IClock::Duration> timeout, std::string* why)
{
    IClock& clock = GetClock();
    std::optional<IClock::TimePoint> deadline;
    // A given timeout covers head and payload together. Without one the wait for the head is
    // unlimited, and the payload gets its own limit once the head is in.
    if (timeout)
        deadline = clock.Now() + *timeout;
    std::uint8_t bytes[kFrameHeadSize];
    StiResult r = ReadExact(bytes, sizeof bytes, deadline);
    if (r != StiResult::Ok)
        return r;
    if (!DecodeFrameHead(bytes, head, why))
        return StiResult::BadRecord;
    if (!deadline)
        deadline = clock.Now() + kPayloadTimeout;
    // The payload grows as its bytes arrive: a head that declares more than its peer sends
    // costs no more memory than what came. A buffer the caller reuses is filled in place.
    const std::size_t length = head.payloadLength;
    // Clearing keeps the capacity, which is what lets a reused buffer be filled in one go.
    payload.clear();
    std::size_t have = 0;
    while (have < length) {
        // For a fresh buffer and a length of five steps, the sizes run 1, 2, 4 and 5 steps:
        // doubling, cut off at the length.
        const std::size_t next =
            payload.capacity() >= length ? length : std::min(length, std::max(kPayloadStep, have * 2));
        payload.resize(next);
        r = ReadExact(payload.data() + have, next - have, deadline);
        if (r != StiResult::Ok)
            return r;
        have = next;
    }
    return StiResult::Ok;
}

StiResult CSocketStream::WriteFrame(FrameType type, std::span<const std::uint8_t> part1,
                                    std::span<const std::uint8_t> part2, std::span<const std::uint8_t> part3)
{
    const std::size_t total = part1.size() + part2.size() + part3.size();
    if (m_fd < 0)
        return StiResult::Disconnected;
    // Checked before anything is sent, so a refused frame leaves the stream usable, and the total
    // fits the 32-bit length field.
    if (total > kMaxFramePayload)
        return StiResult::BadRecord;
    std::uint8_t head[kFrameHeadSize];
    EncodeFrameHead(type, static_cast<std::uint32_t>(total), head);
    iovec iov[4] = {{head, sizeof head},
                    {const_cast<std::uint8_t*>(part1.data()), part1.size()},
                    {const_cast<std::uint8_t*>(part2.data()), part2.size()},
                    {const_cast<std::uint8_t*>(part3.data()), part3.size()}};
    int first = 0;
    // One deadline for the whole frame; partial progress does not extend it.
    const auto deadline = GetClock().Now() + kReplyTimeout;
    while (first < 4) {
        msghdr msg {};
        msg.msg_iov = iov + first;
        msg.msg_iovlen = std::size_t(4 - first);
        // MSG_NOSIGNAL turns writing to a departed peer into an error instead of a SIGPIPE, which
        // by default would end the process.
        const ssize_t sent = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return StiResult::Disconnected;
            const StiResult r = WaitFor(POLLOUT, deadline);
            if (r != StiResult::Ok)
                return r;
            continue;
        }
        std::size_t left = std::size_t(sent);
        // Example: with a 12-byte head and a 12-byte first part, 20 bytes sent finish the head and
        // leave 8, so the part resumes at its byte 8 with 4 to go. Empty parts are stepped over
        // here, which lets the outer loop end.
        while (first < 4 && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (first < 4) {
            iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return StiResult::Ok;
}

} // namespace platform::sti
