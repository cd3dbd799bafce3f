#pragma once

#include "platform/sti/StiDriver.h"
#include "vscanner/ScsiTarget.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace vscanner {

class CVirtualScanner;

// The still-image driver of a virtual scanner, in process: one device whose escape 1
// parses the inline request record, runs the command on the target and answers with the
// 68-byte status and the data-in bytes. Escapes 2 and 8001h read and escape 3 writes a
// 32-bit driver value through 4-byte buffers. Its local name is the model's friendly name
// followed by " (virtual)", so nobody takes it for a real scanner. Its device belongs to
// this process alone (no cross-process lock); served over a socket, it is the socket's.
class CVirtualStiDriver : public platform::sti::IStiDriver {
public:
    struct Identity {
        std::string friendlyName; // "NORVANE QF-7410A USB"
        std::string model;        // "QF-7410A": part of the internal name
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
    };
    // present: whether the device is on the bus now (absent: not listed, calls fail).
    CVirtualStiDriver(IScsiTarget& target, Identity identity, std::function<bool()> present = {});

    // The driver of a virtual scanner: its identity, and present while the scanner is.
    // Commands go to `through` (a link in front of the scanner) when one is given.
    static std::shared_ptr<CVirtualStiDriver> ForScanner(CVirtualScanner& scanner, IScsiTarget* through = nullptr);

    platform::sti::StiResult ListDevices(std::vector<platform::sti::StiDeviceInfo>& out) override;
    platform::sti::StiResult Connect(const std::string& internalName,
                                     std::unique_ptr<platform::sti::IStiDriverConnection>& out) override;

    // The scanner is going away: from now on the device is absent and no call reaches it.
    // Waits for a call that is using the scanner. Still-image objects and connections made
    // earlier may outlive the scanner; they hold only this driver.
    void Detach();

    std::string InternalName() const { return "virtual:" + m_identity.model; }
    std::string LocalName() const { return m_identity.friendlyName + " (virtual)"; }

    // Driver values: what escape 2 and 8001h answer; the last value escape 3 wrote.
    void SetReadValue(std::uint32_t value);
    void SetQueryValue(std::uint32_t value);
    std::uint32_t WrittenValue() const;
    int WriteCount() const;

    // One escape call as a connection makes it (connection: the lock holder identity).
    platform::sti::StiResult Escape(const void* connection, std::uint32_t code, std::span<const std::uint8_t> in,
                                    std::span<std::uint8_t> out, std::uint32_t& returned);
    platform::sti::StiResult Lock(const void* connection);
    platform::sti::StiResult Unlock(const void* connection);

private:
    platform::sti::StiResult ExecuteRecord(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                           std::uint32_t& returned);
    // Callers hold m_life (shared) from this test until they are done with the target.
    bool Present() const { return !m_detached && (!m_present || m_present()); }

    mutable std::shared_mutex m_life;
    bool m_detached = false;
    IScsiTarget& m_target;
    Identity m_identity;
    std::function<bool()> m_present;
    mutable std::mutex m_mutex;
    std::atomic<const void*> m_lockOwner{nullptr}; // read by every escape, so no lock
    std::uint32_t m_readValue = 1;
    std::uint32_t m_queryValue = 1;
    std::uint32_t m_writtenValue = 0;
    int m_writeCount = 0;
};

} // namespace vscanner
