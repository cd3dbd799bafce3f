/*
 * Shares one opened device among several socket peers. Starting opens the device, publishes the
 * socket and launches an accept thread, which gives each admitted peer a thread that reads frames
 * and answers them in order. These threads share the device, its lock owner and the output buffer
 * under one mutex, while a second mutex guards the connection list. Stopping runs the other way:
 * the accept thread ends first, then the streams are shut down and their threads joined, and the
 * device is closed last.
 */
#include "platform/sti/SocketStiServer.h"

#include "platform/PlatformLog.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::sti {

CSocketStiServer::CSocketStiServer(std::string socketPath, std::shared_ptr<IStiDriver> driver,
                                   std::string internalName)
    : m_path(std::move(socketPath)), m_driver(std::move(driver)), m_internalName(std::move(internalName))
{
}

// The threads use this object, so they must be joined before its members go away.
CSocketStiServer::~CSocketStiServer() { Stop(); }

StiResult CSocketStiServer::Start()
{
    if (Running())
        return StiResult::Ok;
    std::vector<StiDeviceInfo> list;
    StiResult r = m_driver->ListDevices(list);
    if (r != StiResult::Ok)
        return r;
    bool found = false;
    for (auto& info : list)
        if (info.internalName == m_internalName) {
            // Hello is answered from this copy. The serving threads read it without a lock, which
            // works because it is written before any of them exists.
            m_info = info;
            found = true;
        }
    if (!found)
        return StiResult::NoDevice;
    // From here on, every failure path resets m_device, so a failed Start does not keep the device
    // open.
    r = m_driver->Connect(m_internalName, m_device);
    if (r != StiResult::Ok)
        return r;

    // Bound under a temporary name and renamed once listening, so the socket appears only
    // when a connection to it can succeed.
    const std::string temp = m_path + ".new";
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The terminating zero needs room too, hence >=. Checking the longer temporary name covers
    // m_path as well: with the 108 bytes of Linux, m_path may have at most 103 characters.
    if (temp.size() >= sizeof addr.sun_path) {
        m_device.reset();
        return StiResult::Failed;
    }
    std::memcpy(addr.sun_path, temp.c_str(), temp.size() + 1);
    // Only a socket of ours may be replaced; anything else under the name stays untouched.
    for (const std::string* p : {static_cast<const std::string*>(&m_path), &temp}) {
        struct stat st {};
        if (::lstat(p->c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
                PlatformLog("%s exists and is not our socket", p->c_str());
                m_device.reset();
                return StiResult::Failed;
            }
            ::unlink(p->c_str());
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // This mask makes bind create the socket with mode 0600. It applies to the whole process, so
    // it is put back right after bind.
    const mode_t old = ::umask(0177);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0 || ::rename(temp.c_str(), m_path.c_str()) != 0) {
        PlatformLog("cannot listen on %s: %s", m_path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        m_device.reset();
        return StiResult::Failed;
    }
    // Both descriptors are set before the thread starts, because AcceptLoop polls them without a
    // lock.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    m_listenFd = fd;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return StiResult::Ok;
}

void CSocketStiServer::Stop()
{
    if (!Running())
        return;
    ::unlink(m_path.c_str());
    // An eventfd takes writes of eight bytes. Nothing reads the value back, so the descriptor
    // stays readable and the wake-up is not lost if the thread is not in poll yet.
    const std::uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0)
        PlatformLog("cannot wake the accept thread");
    // After this join no connection can be added, so the shutdown below reaches all of them.
    m_acceptThread.join();
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
    {
        // A request the device is serving gets its reply before its connection ends.
        std::lock_guard device(m_deviceMutex);
        std::lock_guard lk(m_connMutex);
        for (auto& c : m_connections)
            c.stream->Shutdown();
    }
    // Both mutexes must be free here: a serving thread takes m_deviceMutex on its way out, and
    // joining it with that mutex held would deadlock.
    ReapFinished(true);
    std::lock_guard lk(m_deviceMutex);
    m_device.reset();
    m_lockOwner = 0;
}

void CSocketStiServer::ReapFinished(bool all)
{
    // Entries are moved out under the mutex and joined after its release, so a slow thread does
    // not block the list. Splicing moves the node, not the Connection, so the reference its thread
    // holds stays valid.
    std::list<Connection> finished;
    {
        std::lock_guard lk(m_connMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // Taken before the splice, after which the iterator belongs to the other list.
            auto next = std::next(it);
            if (all || it->done)
                finished.splice(finished.end(), m_connections, it);
            it = next;
        }
    }
    for (auto& c : finished)
        c.thread.join();
}

void CSocketStiServer::AcceptLoop()
{
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listener, so a stop wins over a waiting connection.
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (!CSocketStream::PeerIsSameUser(fd)) {
            PlatformLog("refused a driver-socket peer of another user");
            ::close(fd);
            continue;
        }
        // Reaping first keeps ended connections from counting towards the limit. It must come
        // before the lock, since ReapFinished takes the same mutex.
        ReapFinished(false);
        std::lock_guard lk(m_connMutex);
        if (m_connections.size() >= kMaxConnections) {
            PlatformLog("too many connections to %s; refused", m_path.c_str());
            ::close(fd);
            continue;
        }
        // List elements keep their address, so the thread may hold a reference while others are
        // added. Ids start at 1, which leaves 0 to mean that nobody holds the device lock.
        auto& c = m_connections.emplace_back();
        c.stream = std::make_unique<CSocketStream>(fd);
        const std::uint64_t id = m_nextId++;
        c.thread = std::thread([this, &c, id] { Serve(c, id); });
    }
}

void CSocketStiServer::Serve(Connection& c, std::uint64_t id)
{
    std::vector<std::uint8_t> payload;
    for (;;) {
        FrameHead head;
        std::string why;
        // Without a timeout a peer may stay idle between requests for as long as it likes;
        // Shutdown from Stop ends the wait.
        const StiResult r = c.stream->ReadFrame(head, payload, std::nullopt, &why);
        if (r == StiResult::BadRecord) {
            PlatformLog("malformed frame from a driver-socket peer (%s); connection closed", why.c_str());
            break;
        }
        if (r != StiResult::Ok)
            break;
        if (!Handle(*c.stream, id, head, payload, why)) {
            // An empty reason means that only sending the reply failed, which is not logged.
            if (!why.empty())
                PlatformLog("malformed request from a driver-socket peer (%s); connection closed", why.c_str());
            break;
        }
    }
    {
        // A peer that leaves while holding the lock must not keep the others out.
        std::lock_guard lk(m_deviceMutex);
        if (m_lockOwner == id) {
            m_lockOwner = 0;
            if (m_device)
                m_device->Unlock();
        }
    }
    c.stream->Shutdown();
    // Set last, so that the accept thread does not reap, and wait for, a thread that still needs
    // the device mutex.
    c.done = true;
}

bool CSocketStiServer::Handle(CSocketStream& s, std::uint64_t id, const FrameHead& head,
                              std::span<const std::uint8_t> payload, std::string& why)
{
    switch (head.type) {
    case FrameType::Hello: {
        if (!payload.empty()) {
            why = "hello with a payload";
            return false;
        }
        const auto identity = EncodeIdentity({m_info.vendorId, m_info.productId, m_info.localName});
        return s.WriteFrame(FrameType::Identity, identity) == StiResult::Ok;
    }
    case FrameType::Lock:
    case FrameType::Unlock: {
        if (!payload.empty()) {
            why = "lock request with a payload";
            return false;
        }
        StiResult result = StiResult::Ok;
        {
            std::lock_guard lk(m_deviceMutex);
            if (!m_device) {
                result = StiResult::NoDevice;
            } else if (head.type == FrameType::Lock) {
                // If connection 1 holds the lock, connection 2 gets Busy without the device being
                // asked, while a repeated Lock from connection 1 goes to the device again.
                if (m_lockOwner != 0 && m_lockOwner != id)
                    result = StiResult::Busy;
                else if ((result = m_device->Lock()) == StiResult::Ok)
                    m_lockOwner = id;
            } else if (m_lockOwner != id) {
                result = StiResult::NotLocked;
            } else {
                // Ownership ends before the device answers, so a failing Unlock still lets other
                // connections try.
                m_lockOwner = 0;
                result = m_device->Unlock();
            }
        }
        // Sent after the mutex is released, so a slow reader does not hold up the device.
        return s.WriteFrame(FrameType::Result, EncodeResult(result)) == StiResult::Ok;
    }
    case FrameType::Escape: {
        EscapeRequestPayload request;
        if (!DecodeEscapeRequest(payload, request, &why))
            return false;
        // Held until the reply is written, because the output is sent straight from the shared
        // m_out.
        std::lock_guard lk(m_deviceMutex);
        std::uint32_t returned = 0;
        StiResult result;
        if (!m_device)
            result = StiResult::NoDevice;
        else if (m_lockOwner != 0 && m_lockOwner != id)
            result = StiResult::Busy;
        else {
            // Zero-filled each time, so bytes of an earlier request cannot show up in this reply.
            m_out.assign(request.outputCapacity, 0);
            result = m_device->Escape(request.code, request.input, m_out, returned);
            // A count beyond the buffer is dropped to zero, as the span below would otherwise run
            // past m_out.
            if (returned > request.outputCapacity)
                returned = 0;
        }
        std::uint8_t replyHead[8];
        EncodeEscapeReplyHead(result, returned, replyHead);
        return s.WriteFrame(FrameType::EscapeReply, replyHead, std::span(m_out.data(), returned)) == StiResult::Ok;
    }
    default:
        why = "frame type a driver does not take";
        return false;
    }
}

} // namespace platform::sti
