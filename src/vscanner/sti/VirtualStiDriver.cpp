/*
 * Answers still-image driver calls in process, turning an execute escape into a command on a SCSI
 * target and its result into a reply record. A connection forwards its calls to the driver with
 * its own address, which serves as the identity of the lock holder. Three guards work side by
 * side: m_life keeps the target alive during a call, m_mutex covers the driver values, and the
 * atomic owner decides which connection may send escapes.
 */
#include "vscanner/sti/VirtualStiDriver.h"

#include "platform/sti/EscapeRecords.h"
#include "platform/PlatformLog.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/VirtualScanner.h"

#include <algorithm>

using namespace platform::sti;

namespace vscanner {

namespace {
class Connection : public IStiDriverConnection {
public:
    explicit Connection(CVirtualStiDriver& driver) : m_driver(driver) {}
    // Frees the lock if this connection holds it; otherwise Unlock changes nothing and its
    // NotLocked answer is dropped.
    ~Connection() override { m_driver.Unlock(this); }
    StiResult Lock() override { return m_driver.Lock(this); }
    StiResult Unlock() override { return m_driver.Unlock(this); }
    StiResult Escape(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     std::uint32_t& returned) override
    {
        return m_driver.Escape(this, code, in, out, returned);
    }

private:
    // A plain reference, so the driver must outlive its connections.
    CVirtualStiDriver& m_driver;
};
} // namespace

CVirtualStiDriver::CVirtualStiDriver(IScsiTarget& target, Identity identity, std::function<bool()> present)
    : m_target(target), m_identity(std::move(identity)), m_present(std::move(present))
{
}

std::shared_ptr<CVirtualStiDriver> CVirtualStiDriver::ForScanner(CVirtualScanner& scanner, IScsiTarget* through)
{
    const DeviceIdentity id = scanner.Identity();
    Identity identity{id.friendlyName, GetModelInfo(scanner.Config().model).name, id.usbVendorId, id.usbProductId};
    IScsiTarget& target = through ? *through : scanner;
    // Presence is asked of the scanner itself even when commands go through a link. The lambda
    // keeps a reference, so Detach must run before the scanner is destroyed.
    return std::make_shared<CVirtualStiDriver>(target, std::move(identity), [&scanner] { return scanner.IsPresent(); });
}

void CVirtualStiDriver::Detach()
{
    // The exclusive lock waits for callers holding m_life shared; those that come later see
    // m_detached and stop before touching the scanner.
    std::unique_lock life(m_life);
    m_detached = true;
}

StiResult CVirtualStiDriver::ListDevices(std::vector<StiDeviceInfo>& out)
{
    std::shared_lock life(m_life);
    if (Present())
        out.push_back({InternalName(), LocalName(), m_identity.vendorId, m_identity.productId, true});
    return StiResult::Ok;
}

StiResult CVirtualStiDriver::Connect(const std::string& internalName, std::unique_ptr<IStiDriverConnection>& out)
{
    std::shared_lock life(m_life);
    if (internalName != InternalName() || !Present())
        return StiResult::NoDevice;
    out = std::make_unique<Connection>(*this);
    return StiResult::Ok;
}

void CVirtualStiDriver::SetReadValue(std::uint32_t value)
{
    std::lock_guard lk(m_mutex);
    m_readValue = value;
}

void CVirtualStiDriver::SetQueryValue(std::uint32_t value)
{
    std::lock_guard lk(m_mutex);
    m_queryValue = value;
}

std::uint32_t CVirtualStiDriver::WrittenValue() const
{
    std::lock_guard lk(m_mutex);
    return m_writtenValue;
}

int CVirtualStiDriver::WriteCount() const
{
    std::lock_guard lk(m_mutex);
    return m_writeCount;
}

StiResult CVirtualStiDriver::Lock(const void* connection)
{
    const void* owner = nullptr;
    // A failed exchange stores the current holder in owner, so the second test recognises a
    // connection that already has the lock. Repeated locks are not counted: one Unlock frees them.
    if (m_lockOwner.compare_exchange_strong(owner, connection) || owner == connection)
        return StiResult::Ok;
    return StiResult::Busy;
}

StiResult CVirtualStiDriver::Unlock(const void* connection)
{
    const void* owner = connection;
    return m_lockOwner.compare_exchange_strong(owner, nullptr) ? StiResult::Ok : StiResult::NotLocked;
}

StiResult CVirtualStiDriver::Escape(const void* connection, std::uint32_t code, std::span<const std::uint8_t> in,
                                    std::span<std::uint8_t> out, std::uint32_t& returned)
{
    returned = 0;
    const void* owner = m_lockOwner.load(std::memory_order_acquire);
    // Holding the lock is not required: while nobody has it, any connection may send an escape.
    if (owner && owner != connection)
        return StiResult::Busy;
    // Held until the call returns, so Detach cannot complete while the target is in use. Being
    // shared, it lets several escapes run at once, which is why the driver values need m_mutex as
    // well.
    std::shared_lock life(m_life);
    // A command needs no presence test of its own: an absent scanner answers it as no device.
    if (code == kEscapeExecute)
        return m_detached ? StiResult::NoDevice : ExecuteRecord(in, out, returned);
    if (!Present())
        return StiResult::NoDevice;
    switch (code) {
    case kEscapeReadValue:
    case kEscapeQueryValue: {
        if (!in.empty() || out.size() != 4)
            return StiResult::BadRecord;
        std::lock_guard lk(m_mutex);
        PutLe32(out.data(), code == kEscapeReadValue ? m_readValue : m_queryValue);
        returned = 4;
        return StiResult::Ok;
    }
    case kEscapeWriteValue: {
        if (in.size() != 4)
            return StiResult::BadRecord;
        std::lock_guard lk(m_mutex);
        m_writtenValue = GetLe32(in.data());
        ++m_writeCount;
        return StiResult::Ok;
    }
    default:
        return StiResult::Unsupported;
    }
}

StiResult CVirtualStiDriver::ExecuteRecord(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                           std::uint32_t& returned)
{
    InlineRequest request;
    std::string why;
    if (!ParseInlineRequest(in, request, &why)) {
        platform::PlatformLog("virtual scanner driver: malformed request record (%s)", why.c_str());
        return StiResult::BadRecord;
    }
    const std::size_t dataIn = request.direction == EscapeDirection::In ? request.dataLength : 0;
    // The reply must hold the status and the full requested data: with the 68-byte status, 512
    // data bytes need 580, or kInlineMinReplySize if that is larger. The test must precede
    // subspan, whose range has to lie inside the buffer.
    if (out.size() < std::max(kEscapeStatusSize + dataIn, kInlineMinReplySize)) {
        platform::PlatformLog("virtual scanner driver: reply buffer of %zu bytes too small", out.size());
        return StiResult::BadRecord;
    }
    // The device writes its data-in bytes into the reply, right after the status.
    const CommandResult result = m_target.ExecuteInto(request.cdb, request.dataOut, out.subspan(kEscapeStatusSize, dataIn));
    if (result.noDevice)
        return StiResult::NoDevice; // nothing answered: a failed transfer, not a device status
    const bool good = result.status == ScsiStatus::Good;
    // A command the device rejects still ends in Ok, because the escape itself worked; the caller
    // finds the failure in the status and sense bytes of the reply. The data count is capped at
    // the length requested.
    returned = static_cast<std::uint32_t>(WriteInlineStatus(out, good, static_cast<std::uint8_t>(result.status),
                                                            result.sense, std::min(result.dataInPlaced, dataIn)));
    return StiResult::Ok;
}

} // namespace vscanner
