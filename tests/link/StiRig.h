/*
 * Builds the chain a test talks through and lets it watch both ends. TestSTIIF opens the device by
 * name; its escapes reach SpyDriver, which logs them and forwards to the virtual driver, whose
 * commands pass through RecordingTarget to the scanner. With the socket transport a server stands
 * in front of the spy in place of an in-process registration. Each recorder guards its log with
 * its own mutex and lets go of it before forwarding, so a test thread can read the log while a
 * call is pending.
 */
#pragma once

// A virtual scanner reachable through the still-image layer, in process or through a
// socket server, with a spy on the escape calls and on the commands the device sees.

#include "link/STIIF.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/SocketStiServer.h"
#include "platform/sti/StillImage.h"
#include "support/ScopedRuntimeDir.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include "platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace linktest {

enum class Transport { InProcess, Socket };

inline const char* TransportName(Transport t) { return t == Transport::InProcess ? "InProcess" : "Socket"; }

// Passes commands to the scanner and records them; can fail REQUEST SENSE and hold a
// command at a gate.
class RecordingTarget : public vscanner::IScsiTarget {
public:
    explicit RecordingTarget(vscanner::IScsiTarget& inner) : m_inner(inner) {}
    vscanner::CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                    std::size_t dataInLength) override
    {
        // Recording comes before the gate and the forced failure, so held and failed commands are
        // in the lists too. A command must have at least one byte, since Opcodes() reads the first
        // byte of each.
        std::unique_lock lk(m_mutex);
        cdbs.emplace_back(cdb.begin(), cdb.end());
        dataOuts.emplace_back(dataOut.begin(), dataOut.end());
        if (gateOpcode && cdb[0] == *gateOpcode) {
            // The gate holds one command: disarming it here lets later commands with the same
            // opcode pass. Nothing in the class sets atGate or gateOpen back to false.
            gateOpcode.reset();
            atGate = true;
            m_cv.notify_all();
            // The wait releases the mutex, so other commands, Opcodes() and OpenGate() can go on
            // meanwhile.
            m_cv.wait(lk, [this] { return gateOpen; });
        }
        // The scanner does not see this command; the caller gets a check condition with no sense
        // data.
        if (failRequestSense && cdb[0] == 0x03) {
            vscanner::CommandResult r;
            r.status = vscanner::ScsiStatus::CheckCondition;
            return r;
        }
        // Without this, a slow command would block Opcodes() and other commands. The lists
        // therefore show order of arrival, not of completion.
        lk.unlock();
        return m_inner.Execute(cdb, dataOut, dataInLength);
    }
    std::vector<std::uint8_t> Opcodes()
    {
        std::lock_guard lk(m_mutex);
        std::vector<std::uint8_t> ops;
        for (const auto& c : cdbs)
            ops.push_back(c[0]);
        return ops;
    }
    // Returns at once if a command has already reached the gate, and has no time limit if none
    // comes.
    void WaitAtGate()
    {
        std::unique_lock lk(m_mutex);
        m_cv.wait(lk, [this] { return atGate; });
    }
    // May also run before the command arrives: the flag stays set, so the command then passes
    // without waiting.
    void OpenGate()
    {
        std::lock_guard lk(m_mutex);
        gateOpen = true;
        m_cv.notify_all();
    }

    // Entry i of both lists belongs to the same command. Execute writes these fields under the
    // mutex, so read or set them directly only while no command is running.
    std::vector<std::vector<std::uint8_t>> cdbs, dataOuts;
    bool failRequestSense = false;
    std::optional<std::uint8_t> gateOpcode;
    bool atGate = false, gateOpen = false;

private:
    vscanner::IScsiTarget& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Records every escape call the driver receives.
class SpyDriver : public platform::sti::IStiDriver {
public:
    struct Call {
        std::uint32_t code;
        std::vector<std::uint8_t> in;
        // Size of the buffer the caller offered, not the number of bytes returned.
        std::size_t outSize;
    };
    explicit SpyDriver(std::shared_ptr<platform::sti::IStiDriver> inner) : m_inner(std::move(inner)) {}
    platform::sti::StiResult ListDevices(std::vector<platform::sti::StiDeviceInfo>& out) override
    {
        return m_inner->ListDevices(out);
    }
    platform::sti::StiResult Connect(const std::string& name,
                                     std::unique_ptr<platform::sti::IStiDriverConnection>& out) override
    {
        std::unique_ptr<platform::sti::IStiDriverConnection> inner;
        const auto r = m_inner->Connect(name, inner);
        // A failed connect leaves the caller's pointer untouched and passes the inner driver's
        // result on.
        if (r == platform::sti::StiResult::Ok)
            out = std::make_unique<Conn>(*this, std::move(inner));
        return r;
    }
    std::vector<Call> Calls()
    {
        std::lock_guard lk(m_mutex);
        return m_calls;
    }

private:
    struct Conn : platform::sti::IStiDriverConnection {
        Conn(SpyDriver& s, std::unique_ptr<platform::sti::IStiDriverConnection> i) : spy(s), inner(std::move(i)) {}
        platform::sti::StiResult Lock() override { return inner->Lock(); }
        platform::sti::StiResult Unlock() override { return inner->Unlock(); }
        platform::sti::StiResult Escape(std::uint32_t code, std::span<const std::uint8_t> in,
                                        std::span<std::uint8_t> out, std::uint32_t& returned) override
        {
            {
                // Logged before forwarding, so an escape that blocks or fails is already in
                // Calls(). The lock ends with this block, so a blocked escape does not hold up the
                // log.
                std::lock_guard lk(spy.m_mutex);
                spy.m_calls.push_back({code, {in.begin(), in.end()}, out.size()});
            }
            return inner->Escape(code, in, out, returned);
        }
        // A plain reference: the spy must outlive its connections.
        SpyDriver& spy;
        std::unique_ptr<platform::sti::IStiDriverConnection> inner;
    };
    std::shared_ptr<platform::sti::IStiDriver> m_inner;
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// One virtual scanner behind its still-image driver.
struct StiDeviceRig {
    StiDeviceRig(Transport transport, vscanner::Model model, const std::string& socketName)
    {
        vscanner::ScannerConfig config;
        config.model = model;
        scanner = std::make_unique<vscanner::CVirtualScanner>(config);
        target = std::make_unique<RecordingTarget>(*scanner);
        driver = std::make_shared<vscanner::CVirtualStiDriver>(
            *target,
            vscanner::CVirtualStiDriver::Identity{scanner->Identity().friendlyName, socketName,
                                                  scanner->Identity().usbVendorId, scanner->Identity().usbProductId},
            [s = scanner.get()] { return s->IsPresent(); });
        spy = std::make_shared<SpyDriver>(driver);
        if (transport == Transport::InProcess) {
            platform::sti::RegisterStiDriver(spy);
        } else {
            server = std::make_unique<platform::sti::CSocketStiServer>(
                platform::sti::StiSocketFolder() + "/" + socketName + ".sock", spy, driver->InternalName());
            started = server->Start() == platform::sti::StiResult::Ok;
        }
    }
    ~StiDeviceRig()
    {
        server.reset();
        platform::sti::UnregisterStiDriver(spy.get());
    }
    // Members are destroyed in reverse order, so the scanner and the target, which the driver uses
    // by raw pointer and reference, go after the rig's own hold on the driver.
    std::unique_ptr<vscanner::CVirtualScanner> scanner;
    std::unique_ptr<RecordingTarget> target;
    std::shared_ptr<vscanner::CVirtualStiDriver> driver;
    std::shared_ptr<SpyDriver> spy;
    std::unique_ptr<platform::sti::CSocketStiServer> server;
    // Stays true in process; with the socket transport it tells whether the server started, so a
    // test should check it first.
    bool started = true;
};

// The tool's side: a still-image transport with the scanner object's candidate names.
class TestSTIIF : public CSTIIF {
public:
    explicit TestSTIIF(std::vector<std::string> names = {"STI\\NORVANE QF-7410A USB"}) : names(std::move(names)) {}
    // Closing here, not in the base destructor, keeps the names and the override below usable
    // during the close.
    ~TestSTIIF() override { Close(); }
    // An index outside the list gives an empty string; the sign is tested before the cast, which
    // would turn -1 into a huge number.
    std::string GetCandidateName(int index) override
    {
        return index >= 0 && std::size_t(index) < names.size() ? names[std::size_t(index)] : std::string();
    }
    std::vector<std::string> names;
};

// Moves the clock from one wake-up of the pending call to the next until the call has
// returned. Time moves only to deadlines that exist, so a call that is slow to start its
// wait (a loaded machine, the sanitizers) does not find its deadline pushed later.
template <class T>
void AdvanceUntilReady(platform::VirtualClock& clock, std::future<T>& pending,
                       platform::IClock::Duration virtualLimit = std::chrono::seconds(120))
{
    const auto start = clock.Now();
    // Ends the loop when the call waits on something other than the clock, as virtual time then
    // stands still. Reaching either limit reports no failure, so the caller must check the future
    // before a get() that could block.
    const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           clock.Now() - start < virtualLimit && std::chrono::steady_clock::now() < realLimit) {
        if (!clock.AdvanceToNextDeadline())
            pending.wait_for(std::chrono::milliseconds(1)); // not waiting on the clock yet
    }
}

} // namespace linktest
