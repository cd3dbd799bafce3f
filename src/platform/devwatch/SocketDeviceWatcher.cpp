/*
 * Keeps a map of the device sockets in one folder and turns inotify events into arrivals and
 * removals on the notifier. Start sets the watch, lists the sockets already present on the
 * caller's thread, and then hands the map over to the new thread. That thread waits in Run, reads
 * events in Drain and passes each name to Arrived or Removed, where Identify asks the socket who
 * it is. Stop wakes the thread through an eventfd and, under askMutex, shuts down a socket that is
 * still being asked. Listeners are called on the watcher's thread, so they must not call Stop,
 * which joins it.
 */
#include "platform/devwatch/SocketDeviceWatcher.h"

#include "platform/PlatformLog.h"
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/SocketStiDriver.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::devwatch {

using platform::sti::CSocketStiConnection;
using platform::sti::CSocketStiDriver;
using platform::sti::CSocketStream;
using platform::sti::IdentityPayload;
using platform::sti::StiResult;

struct CSocketDeviceWatcher::Impl {
    Impl(std::string f, CDeviceNotifier& n) : folder(std::move(f)), notifier(n) {}

    void Run();
    void Drain();
    void Arrived(const std::string& name, bool notify);
    void Removed(const std::string& name);
    // The device path of the socket's device, or "" when it is none (not a socket of this
    // user, or no answer to Hello).
    std::string Identify(const std::string& name);

    std::string folder;
    CDeviceNotifier& notifier;
    int inotifyFd = -1;
    int stopFd = -1;
    std::thread thread;
    std::map<std::string, std::string> devices; // socket name -> device path (thread only)

    // The socket being asked for its identity, so Stop can cut the wait short.
    std::mutex askMutex;
    // Set only while Identify waits for an answer, otherwise -1. Guarded by askMutex together with
    // stopping.
    int askFd = -1;
    bool stopping = false;
};

CSocketDeviceWatcher::CSocketDeviceWatcher(std::string folder)
    : CSocketDeviceWatcher(std::move(folder), CDeviceNotifier::Instance())
{
}

CSocketDeviceWatcher::CSocketDeviceWatcher(std::string folder, CDeviceNotifier& notifier)
    : m_impl(std::make_unique<Impl>(std::move(folder), notifier))
{
}

CSocketDeviceWatcher::~CSocketDeviceWatcher()
{
    Stop();
}

bool CSocketDeviceWatcher::IsRunning() const { return m_impl->thread.joinable(); }

bool CSocketDeviceWatcher::Start()
{
    Impl& m = *m_impl;
    if (m.thread.joinable())
        return true;
    // The folder found here is kept, so a later Start watches the same one.
    if (m.folder.empty())
        m.folder = platform::sti::StiSocketFolder();
    if (m.folder.empty()) {
        PlatformLog("socket device watcher: no private runtime folder");
        return false;
    }
    // The watch is set before the folder is listed, so a socket that appears between the two steps
    // is not missed. If both see it, Arrived treats the event as a replacement. The descriptor is
    // non-blocking because Drain reads until nothing is left.
    m.inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m.stopFd = ::eventfd(0, EFD_CLOEXEC);
    // Our driver processes bind under a temporary name and rename (IN_MOVED_TO); another may
    // bind in place (IN_CREATE). Leaving is an unlink or a rename away.
    if (m.inotifyFd < 0 || m.stopFd < 0 ||
        ::inotify_add_watch(m.inotifyFd, m.folder.c_str(),
                            IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
        PlatformLog("socket device watcher: cannot watch %s: %s", m.folder.c_str(), std::strerror(errno));
        if (m.inotifyFd >= 0)
            ::close(m.inotifyFd);
        if (m.stopFd >= 0)
            ::close(m.stopFd);
        m.inotifyFd = m.stopFd = -1;
        return false;
    }
    {
        std::lock_guard lk(m.askMutex);
        m.stopping = false;
    }
    m.devices.clear();
    // Devices already there raise nothing (the tool lists them itself) but are known, so
    // their leaving is reported.
    if (DIR* dir = ::opendir(m.folder.c_str())) {
        // Names are collected and the directory closed first, because asking a silent socket can
        // take up to kIdentityTimeoutMs. Start waits for these answers one after the other.
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir))
            if (CSocketStiDriver::IsDeviceSocketName(e->d_name))
                names.emplace_back(e->d_name);
        ::closedir(dir);
        for (const auto& name : names)
            m.Arrived(name, false);
    }
    // From here on devices belongs to the thread, which is why it needs no lock. The captured Impl
    // outlives the thread because the destructor joins it through Stop.
    m.thread = std::thread([&m] { m.Run(); });
    return true;
}

void CSocketDeviceWatcher::Stop()
{
    Impl& m = *m_impl;
    if (!m.thread.joinable())
        return;
    {
        // One lock covers both values, so there is no gap: either Identify sees stopping before it
        // publishes its descriptor, or the descriptor is visible here and shutdown ends the wait.
        std::lock_guard lk(m.askMutex);
        m.stopping = true;
        if (m.askFd >= 0)
            ::shutdown(m.askFd, SHUT_RDWR);
    }
    // An eventfd takes an 8-byte count. Nobody reads it back, so it stays readable and the thread
    // sees it even if it was busy in Drain at this moment.
    const std::uint64_t one = 1;
    if (::write(m.stopFd, &one, sizeof one) < 0)
        PlatformLog("socket device watcher: cannot wake its thread");
    // The descriptors may be closed only after the join, as the thread polls and reads them until
    // it ends.
    m.thread.join();
    ::close(m.inotifyFd);
    ::close(m.stopFd);
    m.inotifyFd = m.stopFd = -1;
}

void CSocketDeviceWatcher::Impl::Run()
{
    for (;;) {
        pollfd p[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            PlatformLog("socket device watcher: %s", std::strerror(errno));
            return;
        }
        // The stop signal is tested first, so events still queued are dropped once Stop was
        // called.
        if (p[1].revents)
            return;
        if (p[0].revents & POLLIN)
            Drain();
    }
}

void CSocketDeviceWatcher::Impl::Drain()
{
    // Events are used in place, so the buffer needs their alignment. It holds many events; even
    // one with the longest file name takes less than 300 bytes.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
        if (n <= 0)
            return; // EAGAIN: all read
        for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
            // len counts the name with its padding zeros: with a 16-byte header and a len of 16,
            // the next event starts 32 bytes further on.
            off += ssize_t(sizeof(inotify_event) + e->len);
            // An overflow event carries no name, so it is logged here and then skipped by the next
            // test.
            if (e->mask & IN_Q_OVERFLOW)
                PlatformLog("socket device watcher: events of %s were lost", folder.c_str());
            if (!e->len)
                continue;
            const std::string name = e->name;
            if (!CSocketStiDriver::IsDeviceSocketName(name))
                continue;
            if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                Removed(name);
            else if (e->mask & (IN_CREATE | IN_MOVED_TO))
                Arrived(name, true);
        }
        {
            // Checked after each buffer, so a steady flow of events cannot keep Stop waiting.
            std::lock_guard lk(askMutex);
            if (stopping)
                return;
        }
    }
}

void CSocketDeviceWatcher::Impl::Arrived(const std::string& name, bool notify)
{
    // A socket replaced under the same name is a departure and a new arrival.
    if (devices.count(name))
        Removed(name);
    // A socket without an identity is not entered in devices, so its leaving is silent too.
    const std::string path = Identify(name);
    if (path.empty())
        return;
    devices[name] = path;
    if (notify) {
        DeviceNotification n;
        n.event = kDeviceArrival;
        n.classGuid = kImageClassGuid;
        n.path = path;
        notifier.Notify(n);
    }
}

void CSocketDeviceWatcher::Impl::Removed(const std::string& name)
{
    const auto it = devices.find(name);
    if (it == devices.end())
        return;
    // The path is copied out before the entry is erased, since erasing invalidates the iterator.
    // The map is already up to date when the listeners run.
    DeviceNotification n;
    n.event = kDeviceRemoveComplete;
    n.classGuid = kImageClassGuid;
    n.path = it->second;
    devices.erase(it);
    notifier.Notify(n);
}

std::string CSocketDeviceWatcher::Impl::Identify(const std::string& name)
{
    const std::string path = folder + "/" + name;
    // lstat does not follow a symbolic link, so a link to a socket elsewhere is not accepted. The
    // owner must be the process's effective user.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    std::unique_ptr<CSocketStream> stream;
    if (CSocketStream::Connect(path, stream) != StiResult::Ok)
        return {};
    {
        // If Stop came first, the handshake is not begun; otherwise the descriptor is published
        // before the lock is released.
        std::lock_guard lk(askMutex);
        if (stopping)
            return {};
        askFd = stream->Fd();
    }
    CSocketStiConnection connection(std::move(stream));
    IdentityPayload identity;
    const StiResult r = connection.Handshake(identity, std::chrono::milliseconds(kIdentityTimeoutMs));
    {
        // Withdrawn before connection goes out of scope. Otherwise Stop could shut down a
        // descriptor number that the process has meanwhile given to something else.
        std::lock_guard lk(askMutex);
        askFd = -1;
    }
    if (r != StiResult::Ok) {
        PlatformLog("socket device watcher: %s did not tell its identity", name.c_str());
        return {};
    }
    return UsbDeviceInterfacePath(identity.vendorId, identity.productId, name);
}

} // namespace platform::devwatch
