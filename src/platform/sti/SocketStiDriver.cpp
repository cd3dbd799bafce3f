/*
 * Finds the driver sockets in one folder and turns calls on a device into framed requests to the
 * process behind its socket. Listing and connecting both open a stream, wrap it in a connection
 * and complete the Hello exchange before a device is reported or handed out. On a connection, all
 * exchanges run through one routine that reads the reply into a shared buffer, so the public calls
 * hold the connection's mutex until that buffer is decoded. A failed transfer or an undecodable
 * reply ends the connection for good, since a late reply could otherwise be taken for the answer
 * to the next request.
 */
#include "platform/sti/SocketStiDriver.h"

#include "platform/sti/RuntimeFolder.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sti {

std::string CSocketStiDriver::Folder() const { return m_folder.empty() ? StiSocketFolder() : m_folder; }

bool CSocketStiDriver::IsDeviceSocketName(const std::string& name)
{
    // The size test comes first so that the suffix position cannot wrap. It is strict: ".sock"
    // alone fails, "a.sock" passes. Refusing '/' keeps a name passed to Connect inside the folder.
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0 && name.find('/') == std::string::npos &&
           name[0] != '.';
}

StiResult CSocketStiDriver::ListDevices(std::vector<StiDeviceInfo>& out)
{
    const std::string folder = Folder();
    if (folder.empty())
        return StiResult::Ok;
    // A folder that cannot be opened counts as one without devices, not as an error.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return StiResult::Ok;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (IsDeviceSocketName(name))
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir promises no order; sorting keeps the listing the same from call to call.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a socket is skipped too.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        std::unique_ptr<CSocketStream> stream;
        if (CSocketStream::Connect(path, stream) != StiResult::Ok)
            continue; // a socket left behind by a driver that has gone
        CSocketStiConnection connection(std::move(stream));
        IdentityPayload identity;
        // Devices are asked in turn, so each peer that accepts but stays silent holds up the
        // listing for the whole timeout.
        if (connection.Handshake(identity, kIdentityTimeout) != StiResult::Ok)
            continue;
        out.push_back({kPrefix + name, identity.localName, identity.vendorId, identity.productId});
    }
    return StiResult::Ok;
}

StiResult CSocketStiDriver::Connect(const std::string& internalName, std::unique_ptr<IStiDriverConnection>& out)
{
    const std::string prefix = kPrefix;
    // A name shorter than the prefix compares unequal as well. "socket:a.sock" passes and leaves
    // "a.sock".
    if (internalName.compare(0, prefix.size(), prefix) != 0)
        return StiResult::NoDevice;
    const std::string name = internalName.substr(prefix.size());
    const std::string folder = Folder();
    if (!IsDeviceSocketName(name) || folder.empty())
        return StiResult::NoDevice;
    std::unique_ptr<CSocketStream> stream;
    StiResult r = CSocketStream::Connect(folder + "/" + name, stream);
    if (r != StiResult::Ok)
        return r;
    auto connection = std::make_unique<CSocketStiConnection>(std::move(stream));
    IdentityPayload identity;
    r = connection->Handshake(identity, kIdentityTimeout);
    if (r != StiResult::Ok)
        return r;
    // The caller's pointer is set only after a complete handshake; on the earlier returns it is
    // left as it was.
    out = std::move(connection);
    return StiResult::Ok;
}

// Runs with m_mutex held. Timeout is passed on as it is, while any other cause reaches the caller
// as Disconnected: a BadRecord shows only in the log.
StiResult CSocketStiConnection::Broken(StiResult r, const char* what, const std::string& why)
{
    m_broken = true;
    m_stream->Shutdown();
    PlatformLog("driver connection failed in %s: %s%s%s", what, StiResultText(r), why.empty() ? "" : ", ", why.c_str());
    return r == StiResult::Timeout ? r : StiResult::Disconnected;
}

// The caller must hold m_mutex, and keep it while it uses the reply. p1 and p2 travel back to back
// as one payload.
StiResult CSocketStiConnection::Request(FrameType type, std::span<const std::uint8_t> p1,
                                        std::span<const std::uint8_t> p2, FrameType replyType,
                                        std::vector<std::uint8_t>& reply, IClock::Duration timeout)
{
    if (m_broken)
        return StiResult::Disconnected;
    StiResult r = m_stream->WriteFrame(type, p1, p2);
    if (r != StiResult::Ok)
        return Broken(r, "send");
    FrameHead head;
    std::string why;
    r = m_stream->ReadFrame(head, reply, timeout, &why);
    if (r != StiResult::Ok)
        return Broken(r, "receive", why);
    // Replies come in request order, so another type means that the two ends are out of step.
    if (head.type != replyType)
        return Broken(StiResult::BadRecord, "receive", "unexpected frame type");
    return StiResult::Ok;
}

StiResult CSocketStiConnection::Handshake(IdentityPayload& identity, IClock::Duration timeout)
{
    std::lock_guard lk(m_mutex);
    StiResult r = Request(FrameType::Hello, {}, {}, FrameType::Identity, m_reply, timeout);
    if (r != StiResult::Ok)
        return r;
    std::string why;
    if (!DecodeIdentity(m_reply, identity, &why))
        return Broken(StiResult::BadRecord, "identity", why);
    return StiResult::Ok;
}

StiResult CSocketStiConnection::Lock()
{
    std::lock_guard lk(m_mutex);
    StiResult r = Request(FrameType::Lock, {}, {}, FrameType::Result, m_reply, CSocketStream::kReplyTimeout);
    if (r != StiResult::Ok)
        return r;
    StiResult result;
    std::string why;
    if (!DecodeResult(m_reply, result, &why))
        return Broken(StiResult::BadRecord, "lock", why);
    // An answer such as Busy comes from the driver and leaves the connection usable.
    return result;
}

StiResult CSocketStiConnection::Unlock()
{
    std::lock_guard lk(m_mutex);
    StiResult r = Request(FrameType::Unlock, {}, {}, FrameType::Result, m_reply, CSocketStream::kReplyTimeout);
    if (r != StiResult::Ok)
        return r;
    StiResult result;
    std::string why;
    if (!DecodeResult(m_reply, result, &why))
        return Broken(StiResult::BadRecord, "unlock", why);
    return result;
}

StiResult CSocketStiConnection::Escape(std::uint32_t code, std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out, std::uint32_t& returned)
{
    returned = 0;
    // The 12 is the request head that precedes the input. Refusing here, before anything is sent,
    // leaves the connection intact, and the bounds make the casts to 32 bits lossless.
    if (out.size() > kMaxEscapeOutput || in.size() > kMaxFramePayload - 12)
        return StiResult::BadRecord;
    std::lock_guard lk(m_mutex);
    std::uint8_t head[12];
    EncodeEscapeRequestHead(code, static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(in.size()), head);
    StiResult r = Request(FrameType::Escape, head, in, FrameType::EscapeReply, m_reply, CSocketStream::kReplyTimeout);
    if (r != StiResult::Ok)
        return r;
    EscapeReplyPayload reply;
    std::string why;
    // Passing the requested capacity makes a longer reply malformed, so the copy below fits the
    // caller's buffer.
    if (!DecodeEscapeReply(m_reply, static_cast<std::uint32_t>(out.size()), reply, &why))
        return Broken(StiResult::BadRecord, "escape", why);
    if (!reply.output.empty())
        std::memcpy(out.data(), reply.output.data(), reply.output.size());
    // Output and count are delivered whatever the driver's result is, so a failed escape can still
    // return bytes.
    returned = static_cast<std::uint32_t>(reply.output.size());
    return reply.result;
}

} // namespace platform::sti
