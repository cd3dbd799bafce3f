#pragma once

#include "platform/sti/SocketStream.h"
#include "platform/sti/StiDriver.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::sti {

// Serves one device of a driver over a driver socket (see SocketProtocol.h): the driver
// process side of the socket driver. Each accepted connection gets a thread; requests of
// all connections reach the device one at a time. Peers of another user are refused, and
// a malformed frame ends its connection with a log line.
class CSocketStiServer {
public:
    // identity: what Hello answers. The device connection is opened on Start.
    CSocketStiServer(std::string socketPath, std::shared_ptr<IStiDriver> driver, std::string internalName);
    ~CSocketStiServer();
    CSocketStiServer(const CSocketStiServer&) = delete;
    CSocketStiServer& operator=(const CSocketStiServer&) = delete;

    // Opens the device, binds the socket (replacing a stale one) and starts accepting.
    StiResult Start();
    // Removes the socket, ends every connection and closes the device.
    void Stop();
    bool Running() const { return m_listenFd >= 0; }
    const std::string& SocketPath() const { return m_path; }

    static constexpr int kMaxConnections = 16;

private:
    struct Connection {
        std::unique_ptr<CSocketStream> stream;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void AcceptLoop();
    void Serve(Connection& c, std::uint64_t id);
    bool Handle(CSocketStream& s, std::uint64_t id, const FrameHead& head, std::span<const std::uint8_t> payload,
                std::string& why);
    void ReapFinished(bool all);

    std::string m_path;
    std::shared_ptr<IStiDriver> m_driver;
    std::string m_internalName;
    StiDeviceInfo m_info;

    std::mutex m_deviceMutex; // one request at a time reaches the device
    std::unique_ptr<IStiDriverConnection> m_device;
    std::uint64_t m_lockOwner = 0;
    std::vector<std::uint8_t> m_out;

    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::thread m_acceptThread;
    std::mutex m_connMutex;
    std::list<Connection> m_connections;
    std::uint64_t m_nextId = 1;
};

} // namespace platform::sti
