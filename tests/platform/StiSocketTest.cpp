/*
 * Runs the socket driver against the socket server within one process, over real Unix sockets in a
 * private runtime folder. The fixture starts a server in front of EchoDriver; a call goes from a
 * CStiDevice or a driver connection through the socket to the server, on to EchoDriver, and back
 * the same way. Some tests put a hand-written peer in the server's place or step a virtual clock
 * to reach timeouts and hang-ups. The later ones feed bytes straight to the payload decoders and
 * to the frame reader of CSocketStream.
 */
#include "platform/Clock.h"
#include "platform/sti/DeviceLockFile.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/SocketProtocol.h"
#include "platform/sti/SocketStiDriver.h"
#include "platform/sti/SocketStiServer.h"
#include "platform/sti/SocketStream.h"
#include "platform/PlatformLog.h"
#include "platform/sti/StillImage.h"
#include "support/ScopedRuntimeDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace platform::sti;

namespace {

// A driver with one device that echoes the input of escape 1 and answers escape 2 with 1.
class EchoDriver : public IStiDriver {
public:
    explicit EchoDriver(std::string name, std::string local) : m_name(std::move(name)), m_local(std::move(local)) {}

    StiResult ListDevices(std::vector<StiDeviceInfo>& out) override
    {
        out.push_back({m_name, m_local, 0x1234, 0x5678});
        return StiResult::Ok;
    }
    // The connection keeps a reference to this driver, which therefore has to outlive it; the
    // fixture holds the driver for the whole test.
    StiResult Connect(const std::string& name, std::unique_ptr<IStiDriverConnection>& out) override
    {
        if (name != m_name)
            return StiResult::NoDevice;
        out = std::make_unique<Conn>(*this);
        return StiResult::Ok;
    }
    std::atomic<int> escapes{0};

private:
    struct Conn : IStiDriverConnection {
        explicit Conn(EchoDriver& d) : d(d) {}
        // Locking succeeds for every connection here, so a Busy seen in a test comes from the
        // layers in front of this driver.
        StiResult Lock() override { return StiResult::Ok; }
        StiResult Unlock() override { return StiResult::Ok; }
        StiResult Escape(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                         std::uint32_t& returned) override
        {
            ++d.escapes;
            // With fewer than four bytes of room the request falls through and ends as
            // Unsupported.
            if (code == kEscapeReadValue && out.size() >= 4) {
                PutLe32(out.data(), 1);
                returned = 4;
                return StiResult::Ok;
            }
            if (code != kEscapeExecute)
                return StiResult::Unsupported;
            // Copies as much as both sides hold: 10 bytes in with room for 4 out gives 4. On
            // Unsupported the count is left untouched.
            returned = static_cast<std::uint32_t>(std::min(in.size(), out.size()));
            std::memcpy(out.data(), in.data(), returned);
            return StiResult::Ok;
        }
        EchoDriver& d;
    };
    std::string m_name, m_local;
};

class StiSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStiDrivers();
        folder = StiSocketFolder();
        ASSERT_FALSE(folder.empty());
        driver = std::make_shared<EchoDriver>("echo:1", "NORVANE QF-7410A USB #1");
        // The last argument has to be the name EchoDriver answers to; with another one its Connect
        // returns NoDevice.
        server = std::make_unique<CSocketStiServer>(folder + "/qf1.sock", driver, "echo:1");
        ASSERT_EQ(server->Start(), StiResult::Ok);
        platform::SetLogSink([this](const char* line) {
            // Lines can come from a thread other than the test's, so the list is guarded here and
            // in LogHas.
            std::lock_guard lk(logMutex);
            log.push_back(line);
        });
    }
    void TearDown() override
    {
        // The server goes first, so that what it logs while stopping still has a sink. The sink
        // then has to be removed, as it points into this fixture.
        server.reset();
        platform::SetLogSink(nullptr);
    }
    // The device is used after the CStillImage that made it is gone. A failure here is recorded,
    // but the caller still gets the pointer, perhaps null, because ASSERT macros cannot be used in
    // a function that returns a value.
    std::unique_ptr<CStiDevice> Open()
    {
        std::unique_ptr<CStillImage> sti;
        EXPECT_EQ(CStillImage::Create(sti), StiResult::Ok);
        std::unique_ptr<CStiDevice> dev;
        EXPECT_EQ(sti->CreateDevice("socket:qf1.sock", kStiModeStatusAndData, dev), StiResult::Ok);
        return dev;
    }
    // A bare connection that has sent nothing, not even a handshake, for tests that write their
    // own bytes. The caller closes it.
    int RawConnect()
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, server->SocketPath().c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    bool LogHas(const char* text)
    {
        std::lock_guard lk(logMutex);
        for (const auto& l : log)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Declared first and so destroyed last: the folder outlives the server and its socket.
    testsupport::ScopedRuntimeDir runtime;
    std::string folder;
    std::shared_ptr<EchoDriver> driver;
    std::unique_ptr<CSocketStiServer> server;
    std::mutex logMutex;
    std::vector<std::string> log;
};

} // namespace

TEST_F(StiSocketTest, FoldersArePrivate)
{
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(RuntimeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // lstat looks at the entry itself, so a link to a socket would not pass.
    ASSERT_EQ(::lstat(server->SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(StiSocketTest, DeviceIsListedWhileItsSocketIsThere)
{
    std::unique_ptr<CStillImage> sti;
    ASSERT_EQ(CStillImage::Create(sti), StiResult::Ok);
    std::vector<StiDeviceInfo> list;
    ASSERT_EQ(sti->GetDeviceList(list), StiResult::Ok);
    ASSERT_EQ(list.size(), 1u);
    // The name is "socket:" and the file name of the socket, without its folder; the other fields
    // are those EchoDriver reports, carried over the socket.
    EXPECT_EQ(list[0].internalName, "socket:qf1.sock");
    EXPECT_EQ(list[0].localName, "NORVANE QF-7410A USB #1");
    EXPECT_EQ(list[0].vendorId, 0x1234);
    EXPECT_EQ(list[0].productId, 0x5678);

    server->Stop();
    // The list still holds the entry of the first call, so an empty list shows that the call
    // replaces the contents rather than adding to them.
    ASSERT_EQ(sti->GetDeviceList(list), StiResult::Ok);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(server->Start(), StiResult::Ok);
    ASSERT_EQ(sti->GetDeviceList(list), StiResult::Ok);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(StiSocketTest, StaleSocketIsNotListed)
{
    // A socket file whose process has gone: nobody listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string path = folder + "/stale.sock";
    std::strcpy(addr.sun_path, path.c_str());
    // bind creates the file and closing the descriptor does not remove it, which leaves the same
    // remains as a dead process.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    std::vector<StiDeviceInfo> list;
    CSocketStiDriver d;
    ASSERT_EQ(d.ListDevices(list), StiResult::Ok);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].internalName, "socket:qf1.sock");
}

TEST_F(StiSocketTest, EscapeCarriesInputAndOutput)
{
    auto dev = Open();
    ASSERT_TRUE(dev);
    // One mebibyte each way, to make the transfer span many reads and writes.
    std::vector<std::uint8_t> in(1 << 20), out(1 << 20);
    // Every run of 256 bytes holds all values once, so a piece lost or shifted by less than 256
    // bytes shows in the comparison.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::uint8_t(i * 7);
    std::uint32_t returned = 0;
    ASSERT_EQ(dev->Escape(kEscapeExecute, in.data(), std::uint32_t(in.size()), out.data(), std::uint32_t(out.size()),
                          &returned),
              StiResult::Ok);
    EXPECT_EQ(returned, in.size());
    EXPECT_EQ(in, out);
    std::uint8_t value[4] = {};
    ASSERT_EQ(dev->Escape(kEscapeReadValue, nullptr, 0, value, 4, &returned), StiResult::Ok);
    EXPECT_EQ(GetLe32(value), 1u);
    // A code EchoDriver does not know: its own result has to come back through the socket, and the
    // connection is not at fault.
    EXPECT_EQ(dev->Escape(0x77, nullptr, 0, value, 4, &returned), StiResult::Unsupported);
}

TEST_F(StiSocketTest, SecondOpenOfALockedDeviceIsRefusedAtOnceNamingTheHolder)
{
    // A clock that never moves: a lock that waited on it would never give up.
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    auto first = Open();
    auto second = Open();
    ASSERT_EQ(first->LockDevice(), StiResult::Ok);
    std::optional<platform::LockHolder> holder;
    // Run on another thread so that a lock that does wait can be noticed: the 30 seconds are real
    // time, as the virtual clock stands still.
    auto pending = std::async(std::launch::async, [&] { return second->LockDevice(&holder); });
    const bool answered = pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Put back before the assertion, which may leave the function while the global pointer still
    // refers to a local clock.
    platform::SetClock(nullptr);
    ASSERT_TRUE(answered) << "the lock waited for the holder";
    EXPECT_EQ(pending.get(), StiResult::Busy);
    // Both devices are in this process, so the holder named is this process itself.
    EXPECT_EQ(holder, platform::CLockFile::ThisProcess());
    EXPECT_FALSE(second->IsLocked());

    // Once the first lets go, the second gets it, and the file names the new holder.
    ASSERT_EQ(first->UnLockDevice(), StiResult::Ok);
    EXPECT_EQ(second->LockDevice(&holder), StiResult::Ok);
    EXPECT_EQ(platform::CLockFile::ReadHolder(CDeviceLockFile("socket:qf1.sock").Path()),
              platform::CLockFile::ThisProcess());
}

TEST_F(StiSocketTest, DriverLockRefusesEscapesOfOtherConnections)
{
    auto a = Open();
    // This connection comes straight from the driver with no CStiDevice above it, so its Busy
    // cannot be that class's answer.
    CSocketStiDriver d;
    std::unique_ptr<IStiDriverConnection> b;
    ASSERT_EQ(d.Connect("socket:qf1.sock", b), StiResult::Ok);
    ASSERT_EQ(a->LockDevice(), StiResult::Ok);
    EXPECT_EQ(b->Lock(), StiResult::Busy);
    std::uint8_t value[4];
    std::uint32_t returned = 0;
    // b has not asked for anything but the value: the lock of another connection is enough to
    // refuse an escape.
    EXPECT_EQ(b->Escape(kEscapeReadValue, {}, value, returned), StiResult::Busy);
    a.reset(); // closing the holder frees the lock
    EXPECT_EQ(b->Lock(), StiResult::Ok);
}

TEST_F(StiSocketTest, MalformedFramesEndOnlyThatConnection)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::uint8_t head[kFrameHeadSize];
    // A well-formed frame, but its payload of 4 bytes is shorter than the 12-byte head of an
    // escape request.
    EncodeFrameHead(FrameType::Escape, 4, head);
    std::vector<std::uint8_t> shortEscape(head, head + sizeof head);
    shortEscape.insert(shortEscape.end(), {1, 0, 0, 0});
    // One byte over the limit, with no payload sent: the server has to refuse it from the head
    // alone.
    EncodeFrameHead(FrameType::Hello, kMaxFramePayload + 1, head);
    std::vector<std::uint8_t> huge(head, head + sizeof head);
    // Identity is what a server sends to answer a handshake, so it is out of place coming from a
    // client.
    EncodeFrameHead(FrameType::Identity, 0, head);
    std::vector<std::uint8_t> wrongWay(head, head + sizeof head);
    std::vector<std::uint8_t> badVersion = shortEscape;
    // The byte after the four of the magic holds the protocol version.
    badVersion[4] = 2;
    const Case cases[] = {
        {"bad magic", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1'}},
        {"escape request too short", shortEscape},
        {"frame too large", huge},
        {"reply type sent as a request", wrongWay},
        {"other protocol version", badVersion},
    };
    for (const auto& c : cases) {
        const int fd = RawConnect();
        // MSG_NOSIGNAL turns a write to a closed socket into an error; otherwise SIGPIPE would end
        // the test program.
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size())) << c.what;
        std::uint8_t buf[64];
        // A result of 0 is an orderly close by the server. The call blocks until then, and a reply
        // of any length would fail the test.
        EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0) << c.what << ": connection not closed";
        ::close(fd);
    }
    EXPECT_TRUE(LogHas("malformed"));
    auto dev = Open(); // the server still serves
    ASSERT_TRUE(dev);
    std::uint8_t value[4];
    std::uint32_t returned = 0;
    EXPECT_EQ(dev->Escape(kEscapeReadValue, nullptr, 0, value, 4, &returned), StiResult::Ok);
}

TEST_F(StiSocketTest, PeerThatStopsAnsweringFailsTheCallAfterTheTimeout)
{
    // A listener that accepts and answers the handshake, then never replies again.
    const std::string path = folder + "/mute.sock";
    const int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(lfd, 2), 0);
    // Plays the server by hand: it reads the handshake, answers with an identity and then reads on
    // without a limit. The last read returns when the client closes, which lets the thread end.
    std::thread peer([lfd] {
        const int fd = ::accept(lfd, nullptr, nullptr);
        CSocketStream s(fd);
        FrameHead h;
        std::vector<std::uint8_t> p;
        s.ReadFrame(h, p, std::nullopt);
        s.WriteFrame(FrameType::Identity, EncodeIdentity({1, 2, "mute"}));
        s.ReadFrame(h, p, std::nullopt); // the escape; never answered
        s.ReadFrame(h, p, std::nullopt); // until the tool hangs up
    });
    platform::VirtualClock clock;
    // Set before connecting, so that each wait of this client is measured on the virtual clock.
    platform::SetClock(&clock);
    CSocketStiDriver d;
    std::unique_ptr<IStiDriverConnection> c;
    ASSERT_EQ(d.Connect("socket:mute.sock", c), StiResult::Ok);
    auto pending = std::async(std::launch::async, [&] {
        std::uint8_t value[4];
        std::uint32_t returned = 0;
        return c->Escape(kEscapeReadValue, {}, value, returned);
    });
    // The read looks at the clock between short kernel waits; step the clock until it gives up.
    const auto start = clock.Now();
    // Each round waits 5 ms of real time and moves the clock by 500 ms, so the 60 seconds pass in
    // about 120 rounds, or 0.6 seconds. The cap of 120 virtual seconds stops the stepping if the
    // call does not give up.
    while (pending.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           clock.Now() - start < std::chrono::seconds(120))
        clock.Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(pending.get(), StiResult::Timeout);
    // The limit of a call is 60 seconds on this clock; giving up earlier would cut off a slow but
    // healthy peer.
    EXPECT_GE(clock.Now() - start, std::chrono::seconds(60));
    // The clock steps on while the reader waits its turn for a processor (under sanitizers
    // and load, for tens of milliseconds): a few seconds past the limit are those steps.
    EXPECT_LE(clock.Now() - start, std::chrono::seconds(75));
    std::uint8_t value[4];
    std::uint32_t returned = 0;
    // A late reply to the first call could be taken for the answer to this one, so the connection
    // must not be used again. The clock no longer moves here, so a call that waited for the peer
    // would hang.
    EXPECT_EQ(c->Escape(kEscapeReadValue, {}, value, returned), StiResult::Disconnected) << "broken stays broken";
    // Before the join, because the peer sits in a read that ends when this side closes.
    c.reset();
    peer.join();
    ::close(lfd);
    platform::SetClock(nullptr);
}

TEST_F(StiSocketTest, PeerThatDiesMidCommandFailsAtOnce)
{
    const std::string path = folder + "/dying.sock";
    const int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(lfd, 2), 0);
    // The peer answers the handshake, reads the escape and returns; the stream is destroyed with
    // the thread's function and closes the connection.
    std::thread peer([lfd] {
        const int fd = ::accept(lfd, nullptr, nullptr);
        CSocketStream s(fd);
        FrameHead h;
        std::vector<std::uint8_t> p;
        s.ReadFrame(h, p, std::nullopt);
        s.WriteFrame(FrameType::Identity, EncodeIdentity({1, 2, "dying"}));
        s.ReadFrame(h, p, std::nullopt);
        // closes without answering
    });
    CSocketStiDriver d;
    std::unique_ptr<IStiDriverConnection> c;
    ASSERT_EQ(d.Connect("socket:dying.sock", c), StiResult::Ok);
    std::uint8_t value[4];
    std::uint32_t returned = 0;
    // The real clock is in use, and the result tells a hang-up from a silent peer: Disconnected,
    // not Timeout.
    EXPECT_EQ(c->Escape(kEscapeReadValue, {}, value, returned), StiResult::Disconnected);
    peer.join();
    ::close(lfd);
}

TEST(StiDeviceLockFile, NamesStaySafeAndApart)
{
    // Putting underscores for dots and slashes would turn both names into the same one, and two
    // devices would then share a lock. The names must stay apart as well as free of slashes.
    const std::string a = CDeviceLockFile::FileName("socket:../x.sock");
    const std::string b = CDeviceLockFile::FileName("socket:__/x.sock");
    EXPECT_EQ(a.find('/'), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(StiSocketProtocol, PayloadDecodersCheckLengths)
{
    IdentityPayload id;
    auto enc = EncodeIdentity({0x04C5, 0x1234, "NORVANE QF-7410A USB"});
    EXPECT_TRUE(DecodeIdentity(enc, id));
    EXPECT_EQ(id.localName, "NORVANE QF-7410A USB");
    // One byte too many is refused: the payload has to end exactly where the name does.
    enc.push_back(0);
    EXPECT_FALSE(DecodeIdentity(enc, id));
    // An empty name and one with a line break are refused even though their lengths are right.
    EXPECT_FALSE(DecodeIdentity(EncodeIdentity({1, 2, ""}), id));
    EXPECT_FALSE(DecodeIdentity(EncodeIdentity({1, 2, "a\nb"}), id));

    std::uint8_t head[12];
    // Escape code 1, room for 72 bytes of output and 5 bytes of input, so the whole request is 12
    // + 5 = 17 bytes.
    EncodeEscapeRequestHead(1, 72, 5, head);
    std::vector<std::uint8_t> req(head, head + 12);
    req.resize(17);
    EscapeRequestPayload r;
    EXPECT_TRUE(DecodeEscapeRequest(req, r));
    EXPECT_EQ(r.input.size(), 5u);
    // Sixteen bytes carry four of the five declared.
    req.pop_back();
    EXPECT_FALSE(DecodeEscapeRequest(req, r));
    // One byte over the limit for output. The input is empty and the length is right, so the
    // output size alone causes the refusal.
    EncodeEscapeRequestHead(1, kMaxEscapeOutput + 1, 0, head);
    EXPECT_FALSE(DecodeEscapeRequest(std::span<const std::uint8_t>(head, 12), r));

    std::uint8_t rh[8];
    EncodeEscapeReplyHead(StiResult::Ok, 4, rh);
    // A head of 8 bytes with the result and the data length, then 4 data bytes. The second
    // argument of the decoder is the room the caller asked for, so the same 12 bytes pass with 4
    // and fail with 3.
    std::vector<std::uint8_t> rep(rh, rh + 8);
    rep.resize(12);
    EscapeReplyPayload out;
    EXPECT_TRUE(DecodeEscapeReply(rep, 4, out));
    EXPECT_FALSE(DecodeEscapeReply(rep, 3, out)) << "more than asked";
    // The result stands in the first four bytes; a number that is no StiResult must not be passed
    // on as one.
    PutLe32(rep.data(), 999);
    EXPECT_FALSE(DecodeEscapeReply(rep, 4, out)) << "unknown result";
}

namespace {

// The declared and the sent length are separate, so a frame can promise more than it brings: 100
// declared and 40 sent is a payload cut short. The seed gives the payloads of different frames
// different bytes.
std::vector<std::uint8_t> Frame(FrameType type, std::uint32_t declared, std::size_t sent, std::uint8_t seed)
{
    std::uint8_t head[kFrameHeadSize];
    EncodeFrameHead(type, declared, head);
    std::vector<std::uint8_t> bytes(head, head + kFrameHeadSize);
    for (std::size_t i = 0; i < sent; ++i)
        bytes.push_back(static_cast<std::uint8_t>(seed + i * 7));
    return bytes;
}

struct ReadOutcome {
    std::vector<std::pair<FrameHead, std::vector<std::uint8_t>>> frames;
    StiResult end = StiResult::Ok;
    std::size_t lastCapacity = 0; // of the buffer of the read that ended the stream
};

// Reads until a result other than Ok, which comes at the latest when the bytes run out. The 5
// seconds turn a hanging read into a Timeout, a result no case expects.
ReadOutcome ReadAll(CSocketStream& stream)
{
    ReadOutcome out;
    for (;;) {
        FrameHead head;
        // New in every round, so the capacity noted at the end belongs to the last read and not to
        // a larger frame before it.
        std::vector<std::uint8_t> payload;
        out.end = stream.ReadFrame(head, payload, std::chrono::seconds(5));
        if (out.end != StiResult::Ok) {
            out.lastCapacity = payload.capacity();
            return out;
        }
        out.frames.emplace_back(head, std::move(payload));
    }
}

// The peer's bytes arrive through a real socket pair, then it hangs up.
ReadOutcome ReadThroughSocket(const std::vector<std::uint8_t>& bytes)
{
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Sent from a second thread, because a payload larger than the socket's buffer blocks the
    // sender until the reader takes some of it.
    std::thread peer([&] {
        std::size_t at = 0;
        while (at < bytes.size()) {
            // One call may take part of the bytes, so the rest is sent from where it stopped.
            const ssize_t n = ::send(fds[0], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += std::size_t(n);
        }
        ::close(fds[0]);
    });
    // The stream takes over this end of the pair; the sending thread closes the other, and that
    // close ends the reading.
    CSocketStream stream(fds[1]);
    ReadOutcome out = ReadAll(stream);
    peer.join();
    return out;
}

} // namespace

// A payload is taken as its bytes arrive: a frame larger than the first step of the buffer
// comes whole, and a head that declares far more than the peer sends ends the stream
// without the reader having set aside what was declared. A stream over bytes in memory
// reads the same frames and ends the same way as one over a socket.
TEST(StiSocketStream, FramesAndEndsAreTheSameFromASocketAndFromBytes)
{
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> frames;
        // Frames that must arrive complete before the stream ends with the result below.
        std::size_t wholeFrames;
        StiResult end;
    };
    // Three full steps and part of a fourth, so the buffer has to grow several times within one
    // payload.
    const std::size_t big = 3 * CSocketStream::kPayloadStep + 123;
    // The end is Disconnected wherever the bytes run out, whether between frames, within a head or
    // within a payload. BadRecord is for a head that declares more than the limit, refused without
    // waiting for a payload.
    const std::vector<Case> cases = {
        {"two short frames", {Frame(FrameType::Hello, 5, 5, 1), Frame(FrameType::Identity, 0, 0, 0)}, 2,
         StiResult::Disconnected},
        {"a payload of several steps", {Frame(FrameType::Escape, big, big, 9)}, 1, StiResult::Disconnected},
        {"a payload cut short", {Frame(FrameType::Hello, 1, 1, 2), Frame(FrameType::Escape, 100, 40, 3)}, 1,
         StiResult::Disconnected},
        {"the largest payload declared, ten bytes sent", {Frame(FrameType::Escape, kMaxFramePayload, 10, 4)}, 0,
         StiResult::Disconnected},
        {"a head cut short", {std::vector<std::uint8_t>(kFrameHeadSize - 1, 0)}, 0, StiResult::Disconnected},
        {"a head too long a payload", {Frame(FrameType::Escape, kMaxFramePayload + 1, 0, 0)}, 0,
         StiResult::BadRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frames are joined into one run of bytes, so the reader has to find where each begins
        // from the lengths in the heads.
        std::vector<std::uint8_t> bytes;
        for (const auto& f : c.frames)
            bytes.insert(bytes.end(), f.begin(), f.end());
        const ReadOutcome viaSocket = ReadThroughSocket(bytes);
        const ReadOutcome fromBytes = ReadAll(*CSocketStream::FromBytes(bytes));
        for (const ReadOutcome* got : {&viaSocket, &fromBytes}) {
            EXPECT_EQ(got->end, c.end);
            ASSERT_EQ(got->frames.size(), c.wholeFrames);
            for (std::size_t i = 0; i < c.wholeFrames; ++i) {
                const std::vector<std::uint8_t>& sent = c.frames[i];
                // Frames expected whole were built with equal declared and sent lengths, so the
                // size after the head is also the length in it.
                EXPECT_EQ(got->frames[i].first.payloadLength, sent.size() - kFrameHeadSize);
                EXPECT_TRUE(std::equal(got->frames[i].second.begin(), got->frames[i].second.end(),
                                       sent.begin() + kFrameHeadSize, sent.end()));
                EXPECT_EQ(got->frames[i].second.size(), sent.size() - kFrameHeadSize);
            }
            // What a cut-short payload holds is at most a step past what came, never the
            // declared length.
            EXPECT_LE(got->lastCapacity, 2 * CSocketStream::kPayloadStep);
        }
    }
}

TEST(StiSocketStream, AStreamOverBytesRefusesWrites)
{
    // A stream over bytes has no peer to write to, and a write reports the same result as a peer
    // that has gone.
    const auto stream = CSocketStream::FromBytes({});
    const std::uint8_t byte = 1;
    EXPECT_EQ(stream->WriteFrame(FrameType::Hello, std::span<const std::uint8_t>(&byte, 1)), StiResult::Disconnected);
}
