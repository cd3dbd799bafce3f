#pragma once

#include "platform/sti/SocketStream.h"
#include "platform/sti/StiDriver.h"

#include <mutex>
#include <string>

namespace platform::sti {

// Devices served by driver processes: one socket "<name>.sock" per device in the socket
// folder. A device is listed while its socket answers; its internal name is
// "socket:<name>.sock" and its local name the one the driver reports.
class CSocketStiDriver : public IStiDriver {
public:
    // An empty folder means the runtime folder's "sti", looked up at every call.
    explicit CSocketStiDriver(std::string folder = {}) : m_folder(std::move(folder)) {}

    StiResult ListDevices(std::vector<StiDeviceInfo>& out) override;
    StiResult Connect(const std::string& internalName, std::unique_ptr<IStiDriverConnection>& out) override;

    static constexpr const char* kPrefix = "socket:";
    // True for the names of device sockets in the folder ("<name>.sock", not hidden).
    static bool IsDeviceSocketName(const std::string& name);
    // How long listing waits for a device to tell its identity.
    static constexpr auto kIdentityTimeout = std::chrono::seconds(10);

private:
    std::string Folder() const;
    std::string m_folder;
};

// One connection to a driver process. After a transport failure the connection stays
// broken: every later call fails with Disconnected at once.
class CSocketStiConnection : public IStiDriverConnection {
public:
    explicit CSocketStiConnection(std::unique_ptr<CSocketStream> stream) : m_stream(std::move(stream)) {}

    // Sends Hello and reads the identity.
    StiResult Handshake(IdentityPayload& identity, IClock::Duration timeout);

    StiResult Lock() override;
    StiResult Unlock() override;
    StiResult Escape(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     std::uint32_t& returned) override;

private:
    StiResult Request(FrameType type, std::span<const std::uint8_t> p1, std::span<const std::uint8_t> p2,
                      FrameType replyType, std::vector<std::uint8_t>& reply, IClock::Duration timeout);
    StiResult Broken(StiResult r, const char* what, const std::string& why = {});

    std::mutex m_mutex;
    std::unique_ptr<CSocketStream> m_stream;
    bool m_broken = false;
    std::vector<std::uint8_t> m_reply;
};

} // namespace platform::sti
