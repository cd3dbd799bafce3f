#pragma once

#include "platform/Clock.h"
#include "platform/sti/SocketProtocol.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::sti {

// One connected Unix stream socket carrying frames. Reads and writes are limited by a
// timeout measured on the project clock, so a peer that stops answering fails the call
// instead of hanging the caller.
//
// Reads go through a small buffer, so a short frame (head and payload) arrives with one
// receive call. A read that finds nothing polls the socket a few times before it sleeps
// in the kernel: the peer usually answers within microseconds, and waking a sleeping
// thread costs more than that.
class CSocketStream {
public:
    explicit CSocketStream(int fd) : m_fd(fd) {}
    ~CSocketStream();
    CSocketStream(const CSocketStream&) = delete;
    CSocketStream& operator=(const CSocketStream&) = delete;

    int Fd() const { return m_fd; }
    // Wakes a reader blocked in another thread; later calls fail with Disconnected.
    void Shutdown();

    // A stream whose peer sent these bytes and hung up: reads take them as they would from
    // a socket, then end with Disconnected; writes fail. For checking the frame reader on
    // bytes alone.
    static std::unique_ptr<CSocketStream> FromBytes(std::span<const std::uint8_t> received);

    // Connects to a driver socket and checks that its owner process runs as this user.
    static StiResult Connect(const std::string& path, std::unique_ptr<CSocketStream>& out);
    // True when the peer process of fd runs as this user.
    static bool PeerIsSameUser(int fd);

    // Sends a frame; the payload may come in up to three parts (head fields, then bytes).
    StiResult WriteFrame(FrameType type, std::span<const std::uint8_t> part1,
                         std::span<const std::uint8_t> part2 = {}, std::span<const std::uint8_t> part3 = {});
    // Receives one frame. With no timeout it waits for the head as long as it takes (a
    // server's idle connection) but the payload must follow within kPayloadTimeout.
    // BadRecord (why filled) for a malformed head.
    StiResult ReadFrame(FrameHead& head, std::vector<std::uint8_t>& payload, std::optional<IClock::Duration> timeout,
                        std::string* why = nullptr);

    static constexpr auto kReplyTimeout = std::chrono::seconds(60);
    static constexpr auto kPayloadTimeout = std::chrono::seconds(60);
    // The slice a wait sleeps in the kernel before it looks at the project clock again.
    static constexpr int kPollSliceMs = 50;
    // How often a read looks again before it sleeps (each look is one receive call).
    static constexpr int kSpinReads = 24;
    static constexpr std::size_t kReadBufferSize = 4096;
    // The first step a payload's buffer grows by; it doubles from there.
    static constexpr std::size_t kPayloadStep = kReadBufferSize;

private:
    StiResult ReadExact(std::uint8_t* p, std::size_t n, std::optional<IClock::TimePoint> deadline);
    // One receive into p (up to n bytes); polls briefly, then waits, when nothing is there.
    StiResult ReceiveSome(std::uint8_t* p, std::size_t n, std::size_t& got, std::optional<IClock::TimePoint> deadline);
    StiResult WaitFor(short events, std::optional<IClock::TimePoint> deadline);
    int m_fd;
    std::unique_ptr<std::uint8_t[]> m_buffer; // bytes received ahead of the reader
    std::size_t m_bufferBegin = 0;
    std::size_t m_bufferEnd = 0;
};

} // namespace platform::sti
