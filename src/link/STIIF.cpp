/*
 * Carries scanner command blocks to a still-image driver through escapes run by the context's
 * worker. Open takes the context, finds a device whose name matches a candidate, locks it and
 * settles the driver value. Each command then goes through Execute and SendRequest, and through
 * RequestSense when the driver reports a failure. m_openMutex orders opening and closing, while
 * m_deviceMutex covers just the device pointer and lock flag, so a command need not wait for an
 * open in progress. Where both are needed, m_openMutex is taken first.
 */
#include "link/STIIF.h"

#include "app/base/Log.h"
#include "link/CmdError.h"
#include "link/StiContext.h"
#include "link/StiDeviceHandle.h"

#include <atomic>
#include <cstring>
#include <vector>

using namespace platform::sti;

namespace {
// Only one REQUEST SENSE runs at a time in the process; a failing one never starts another.
std::atomic<bool> g_senseRunning{false};

// Byte 4 is the allocation length, 0x0E = 14, and has to agree with the sense array in
// RequestSense.
const std::uint8_t kRequestSense[6] = {0x03, 0x00, 0x00, 0x00, 0x0E, 0x00};

// Busy becomes plain Failed here; Open turns it into InUse itself, because it has the holder to
// report. The return after the switch covers a value outside the enumeration.
LinkFault FaultOf(StiResult r)
{
    switch (r) {
    case StiResult::Ok: return LinkFault::None;
    case StiResult::NoDevice: return LinkFault::NoDevice;
    case StiResult::Disconnected: return LinkFault::Disconnected;
    case StiResult::Timeout: return LinkFault::Timeout;
    case StiResult::BadRecord:
    case StiResult::Unsupported: return LinkFault::Refused;
    case StiResult::NotLocked: return LinkFault::NotOpen;
    case StiResult::Busy:
    case StiResult::Failed: return LinkFault::Failed;
    }
    return LinkFault::Failed;
}

// The records of one escape 1, in buffers kept per thread so that a command allocates
// nothing in the common case; an unusually large one is not kept.
struct EscapeBuffers {
    std::vector<std::uint8_t> request, reply;
    ~EscapeBuffers() = default;
    void Trim()
    {
        // 2u << 20 is 2,097,152 bytes, applied to each buffer separately. Swapping with an empty
        // vector gives the memory back, which clear or resize would not do.
        constexpr std::size_t kKeep = 2u << 20;
        if (request.capacity() > kKeep)
            std::vector<std::uint8_t>().swap(request);
        if (reply.capacity() > kKeep)
            std::vector<std::uint8_t>().swap(reply);
    }
};
thread_local EscapeBuffers t_buffers;
} // namespace

CSTIIF::~CSTIIF() { Close(); }

// A transport holds at most one context reference, so one ReleaseContext balances repeated calls.
bool CSTIIF::CreateContext()
{
    std::lock_guard lk(m_openMutex);
    if (m_context)
        return true;
    m_context = StiContext::Acquire();
    return m_context != nullptr;
}

void CSTIIF::ReleaseContext()
{
    std::lock_guard lk(m_openMutex);
    if (!m_context)
        return;
    StiContext* c = m_context;
    m_context = nullptr;
    c->Release();
}

bool CSTIIF::OpenWithContext() { return CreateContext() && Open(); }

bool CSTIIF::IsOpen() const { return CurrentDevice() != nullptr; }

bool CSTIIF::IsLocked() const
{
    std::lock_guard lk(m_deviceMutex);
    return m_locked;
}

std::shared_ptr<StiDeviceHandle> CSTIIF::CurrentDevice() const
{
    std::lock_guard lk(m_deviceMutex);
    return m_device;
}

// Steps 2 to 4 of opening: list the devices and match their local names against the
// candidates. With create, the first match that can be created becomes the open device;
// without, a match only sets found.
bool CSTIIF::ListDevices(bool create, bool& found)
{
    // The return value tells whether a non-empty list was read: devices without a match give true
    // with found still false. The caller holds m_openMutex and has set m_context.
    found = false;
    StiWorker& worker = m_context->Worker();
    std::vector<StiDeviceInfo> list;
    if (worker.GetDeviceList(list) != StiResult::Ok) {
        LogPrintf("still-image device list failed");
        return false;
    }
    if (list.empty())
        return false;
    for (const auto& info : list) {
        for (int i = 0;; ++i) {
            const std::string candidate = GetCandidateName(i);
            if (candidate.empty())
                break;
            if (candidate.compare(0, 4, "STI\\") != 0)
                continue;
            // The match is by prefix: candidate "STI\Scan" leaves "Scan", which fits the local
            // name "Scanner 2". A bare "STI\" leaves nothing and fits the first device listed.
            const std::string rest = candidate.substr(4);
            if (info.localName.compare(0, rest.size(), rest) != 0)
                continue;
            if (!create) {
                found = true;
                return true;
            }
            std::unique_ptr<CStiDevice> device;
            if (worker.CreateDevice(info.internalName, kStiModeStatusAndData, device) == StiResult::Ok && device) {
                // The handle shares the worker because it may have to release the device after the
                // context is gone.
                auto handle = std::make_shared<StiDeviceHandle>(std::move(device), m_context->SharedWorker());
                std::lock_guard lk(m_deviceMutex);
                m_device = std::move(handle);
                SetDeviceName(candidate);
            } else {
                LogPrintf("still-image device %s could not be created", info.internalName.c_str());
            }
            break; // next device, whether or not this one opened
        }
        if (CurrentDevice()) {
            found = true;
            break;
        }
    }
    return true;
}

bool CSTIIF::Open()
{
    std::lock_guard open(m_openMutex);
    if (!CreateContext())
        return false;
    if (CurrentDevice())
        return true;
    SetOpenError(std::nullopt);
    bool found = false;
    if (!ListDevices(true, found) || !found) {
        CloseLocked();
        return false;
    }
    const auto device = CurrentDevice();
    // Another holder is not waited for: the caller tells the user who has the scanner and
    // lets them decide when to try again.
    std::optional<platform::LockHolder> holder;
    const StiResult lock = device->Worker().LockDevice(device->Device(), &holder);
    if (lock != StiResult::Ok) {
        const std::string& name = device->Device().Info().localName;
        CCmdError error(lock == StiResult::Busy ? LinkFault::InUse : FaultOf(lock), "open");
        if (lock == StiResult::Busy)
            error.SetHolder(holder, name);
        LogPrintf("still-image device %s could not be locked: %s", name.c_str(), error.what());
        SetOpenError(std::move(error));
        // m_locked is still false, so this drops the device without trying to unlock it.
        CloseLocked();
        return false;
    }
    {
        std::lock_guard lk(m_deviceMutex);
        m_locked = true;
    }
    // A failed read counts as 2, so a driver that gives no answer still opens. Only an answer of 1
    // sets the flag and must be followed by a successful write of 1.
    std::uint32_t value = 0;
    if (!ReadValue(kEscapeReadValue, value))
        value = 2;
    m_driverValueOne = value == 1;
    if (m_driverValueOne && !WriteValue(kEscapeWriteValue, 1)) {
        LogPrintf("still-image driver refused escape 3");
        CloseLocked();
        return false;
    }
    return true;
}

// Looks without creating or locking a device. A failed or empty listing releases the context; a
// listing with no match keeps it until Close or ReleaseContext.
bool CSTIIF::IsDevicePresent()
{
    std::lock_guard open(m_openMutex);
    if (!CreateContext())
        return false;
    if (CurrentDevice())
        return true;
    bool found = false;
    if (!ListDevices(false, found)) {
        CloseLocked();
        return false;
    }
    return found;
}

void CSTIIF::Close()
{
    std::lock_guard open(m_openMutex);
    CloseLocked();
}

// The caller holds m_openMutex. The device is first taken out of the members, so new commands find
// none, then marked closed for those already running. Unlocking and dropping the handle come
// before ReleaseContext, since the last context reference stops the worker that both run on.
void CSTIIF::CloseLocked()
{
    std::shared_ptr<StiDeviceHandle> device;
    bool locked = false;
    {
        std::lock_guard lk(m_deviceMutex);
        device = std::move(m_device);
        m_device.reset();
        locked = m_locked;
        m_locked = false;
    }
    if (device) {
        device->MarkClosed();
        if (locked)
            device->Worker().UnlockDevice(device->Device());
        // A command still running keeps its own reference; the last one releases the device.
        device.reset();
    }
    ReleaseContext();
}

// Open and CloseLocked lead to further locks of m_openMutex under this one, which works because it
// is recursive. Open's result is dropped; IsOpen tells how it went.
void CSTIIF::Reset()
{
    std::lock_guard open(m_openMutex);
    CloseLocked();
    Open();
}

// Accepts the answer only when exactly four bytes came back. On failure value is left alone, so
// callers bring their own fallback.
bool CSTIIF::ReadValue(std::uint32_t code, std::uint32_t& value)
{
    const auto device = CurrentDevice();
    if (!device)
        return false;
    std::uint8_t buffer[4] = {};
    std::uint32_t returned = 0;
    const StiResult r = device->Worker().Escape(device->Device(), code, {}, buffer, returned);
    if (r != StiResult::Ok || returned != sizeof buffer)
        return false;
    value = GetLe32(buffer);
    return true;
}

bool CSTIIF::WriteValue(std::uint32_t code, std::uint32_t value)
{
    const auto device = CurrentDevice();
    if (!device)
        return false;
    std::uint8_t buffer[4];
    PutLe32(buffer, value);
    std::uint32_t returned = 0;
    return device->Worker().Escape(device->Device(), code, buffer, {}, returned) == StiResult::Ok;
}

std::uint32_t CSTIIF::QueryDriverValue()
{
    std::uint32_t value = 0;
    return ReadValue(kEscapeQueryValue, value) ? value : 0;
}

// Keeps two outcomes apart: the return value says whether the escape ran, status what the driver
// made of the command. status stays 0 unless the escape succeeds.
StiResult CSTIIF::SendRequest(StiDeviceHandle& device, EscapeDirection dir, std::span<const std::uint8_t> cdb,
                              std::uint8_t* dataIn, const std::uint8_t* dataOut, std::uint32_t length,
                              std::uint32_t& status)
{
    status = 0;
    EscapeBuffers& b = t_buffers;
    b.request.resize(InlineRequestSize(dir, length));
    // Only an Out command has bytes to send; otherwise the data span is empty and dataOut may be
    // null. A return of 0 means no record was built.
    if (BuildInlineRequest(dir, cdb, std::span(dataOut, dir == EscapeDirection::Out ? length : 0), length,
                           std::span<std::uint8_t>(b.request)) == 0) {
        LogPrintf("command block of %zu bytes cannot be sent to the still-image driver", cdb.size());
        return StiResult::BadRecord;
    }
    b.reply.resize(InlineReplySize(dir, length));
    PrepareInlineReply(dir, length, std::span<std::uint8_t>(b.reply));
    std::uint32_t returned = 0;
    const StiResult r = device.Worker().Escape(device.Device(), kEscapeExecute, b.request, b.reply, returned);
    if (r != StiResult::Ok) {
        LogPrintf("still-image escape failed: %s", StiResultText(r));
    } else {
        // The reply starts with the status word; an In command's data begins at kEscapeStatusSize
        // and is copied whatever the status says.
        status = GetLe32(b.reply.data());
        // The data part is taken as the reply buffer holds it, written or not.
        if (dir == EscapeDirection::In && length > 0)
            std::memcpy(dataIn, b.reply.data() + kEscapeStatusSize, length);
    }
    b.Trim();
    return r;
}

// Uses SendRequest because Execute would lead back here on a failure. When the escape fails, the
// zeros in the local array are what gets stored. If another sense is running, nothing is sent and
// the stored bytes stay.
void CSTIIF::RequestSense(StiDeviceHandle& device)
{
    if (g_senseRunning.exchange(true))
        return;
    std::uint8_t sense[14] = {};
    std::uint32_t status = 0;
    SendRequest(device, EscapeDirection::In, kRequestSense, sense, nullptr, sizeof sense, status);
    device.StoreSense(sense, sizeof sense);
    g_senseRunning = false;
}

// Returns 0 only when the escape worked and the driver answered 1. An escape failure is mapped by
// FaultOf, a driver failure is explained by sense data, and a handle found closed turns either
// into NotOpen.
int CSTIIF::Execute(EscapeDirection dir, const CCDB& cdb, std::uint8_t* dataIn, const std::uint8_t* dataOut,
                    std::uint32_t length)
{
    const std::span<const std::uint8_t> block(cdb.GetData(), cdb.GetSize());
    // This command's own reference: a Close on another thread cannot take the device away.
    const std::shared_ptr<StiDeviceHandle> device = CurrentDevice();
    if (!device || device->IsClosed())
        throw CCmdError(LinkFault::NotOpen, CommandBlockName(block));
    if (length > 0 && ((dir == EscapeDirection::In && !dataIn) || (dir == EscapeDirection::Out && !dataOut))) {
        CCmdError error(std::string("Invalid command buffer."));
        error.SetCommand(CommandBlockName(block));
        throw error;
    }
    std::uint32_t status = 0;
    const StiResult r = SendRequest(*device, dir, block, dataIn, dataOut, length, status);
    if (r == StiResult::Ok && status == 1)
        return 0;
    // The escape itself failed: there is no device status to ask about.
    if (r != StiResult::Ok)
        throw CCmdError(device->IsClosed() ? LinkFault::NotOpen : FaultOf(r), CommandBlockName(block));
    RequestSense(*device);
    if (device->IsClosed())
        throw CCmdError(LinkFault::NotOpen, CommandBlockName(block));
    // A copy taken under the handle's mutex, so another thread's StoreSense cannot change it while
    // the error is built.
    const auto sense = device->Sense();
    CCmdError error = CCmdError::FromSense(std::span<const std::uint8_t>(sense.data(), CCmdError::kSenseSize));
    error.SetCommand(CommandBlockName(block));
    throw error;
}

int CSTIIF::ReadCommand(const CCDB& cdb, std::uint8_t* data, std::uint32_t length)
{
    return Execute(EscapeDirection::In, cdb, data, nullptr, length);
}

int CSTIIF::WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::uint32_t length)
{
    return Execute(EscapeDirection::Out, cdb, nullptr, data, length);
}

int CSTIIF::Command(const CCDB& cdb) { return Execute(EscapeDirection::None, cdb, nullptr, nullptr, 0); }
