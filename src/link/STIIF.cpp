#include "link/STIIF.h"

#include "app/base/Log.h"
#include "link/CmdError.h"
#include "link/StiContext.h"
#include "link/StiDeviceHandle.h"
#include "platform/sti/StiLog.h"

#include <atomic>
#include <cstring>
#include <vector>

using namespace platform::sti;

namespace {
// Only one REQUEST SENSE runs at a time in the process; a failing one never starts another.
std::atomic<bool> g_senseRunning{false};

std::uintptr_t A(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
} // namespace

CSTIIF::~CSTIIF() { Close(); }

bool CSTIIF::CreateContext()
{
    if (m_context)
        return true;
    SetStiLogSink([](const std::string& line) { LogPrintf("%s", line.c_str()); });
    m_context = StiContext::Acquire();
    return m_context != nullptr;
}

void CSTIIF::ReleaseContext()
{
    if (!m_context)
        return;
    StiContext* c = m_context;
    m_context = nullptr;
    c->Release();
}

bool CSTIIF::OpenWithContext() { return CreateContext() && Open(); }

// Steps 2 to 4 of opening: list the devices and match their local names against the
// candidates. With create, the first match that can be created becomes the open device;
// without, a match only sets found.
bool CSTIIF::ListDevices(bool create, bool& found)
{
    found = false;
    StiWorker& worker = m_context->Worker();
    std::vector<StiDeviceInfo> list;
    if (worker.Call(StiWorker::GetDeviceList, {A(&list)}) != StiResult::Ok) {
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
            const std::string rest = candidate.substr(4);
            if (info.localName.compare(0, rest.size(), rest) != 0)
                continue;
            if (!create) {
                found = true;
                return true;
            }
            std::unique_ptr<CStiDevice> device;
            if (worker.Call(StiWorker::CreateDevice, {A(&info.internalName), kStiModeStatusAndData, A(&device)}) ==
                    StiResult::Ok &&
                device) {
                m_device = new StiDeviceHandle(device.release(), worker);
                SetDeviceName(candidate);
            } else {
                LogPrintf("still-image device %s could not be created", info.internalName.c_str());
            }
            break; // next device, whether or not this one opened
        }
        if (m_device) {
            found = true;
            break;
        }
    }
    return true;
}

bool CSTIIF::Open()
{
    if (!CreateContext())
        return false;
    if (m_device)
        return true;
    bool found = false;
    if (!ListDevices(true, found) || !found) {
        Close();
        return false;
    }
    const StiResult lock = m_device->Worker().Call(StiWorker::LockDevice, {A(m_device->Device()), kLockTimeoutMs});
    if (lock != StiResult::Ok) {
        LogPrintf("still-image device %s could not be locked: %s", GetDeviceName().c_str(), StiResultText(lock));
        Close();
        return false;
    }
    m_locked = true;
    std::uint32_t value = 0;
    if (!ReadValue(kEscapeReadValue, value))
        value = 2;
    m_driverValueOne = value == 1;
    if (m_driverValueOne && !WriteValue(kEscapeWriteValue, 1)) {
        LogPrintf("still-image driver refused escape 3");
        Close();
        return false;
    }
    return true;
}

bool CSTIIF::IsDevicePresent()
{
    if (!CreateContext())
        return false;
    if (m_device)
        return true;
    bool found = false;
    if (!ListDevices(false, found)) {
        Close();
        return false;
    }
    return found;
}

void CSTIIF::Close()
{
    if (m_device) {
        if (m_locked)
            m_device->Worker().Call(StiWorker::UnlockDevice, {A(m_device->Device())});
        m_locked = false;
        StiDeviceHandle* d = m_device;
        m_device = nullptr;
        d->Release();
    }
    ReleaseContext();
}

void CSTIIF::Reset()
{
    Close();
    Open();
}

bool CSTIIF::ReadValue(std::uint32_t code, std::uint32_t& value)
{
    if (!m_device)
        return false;
    std::uint8_t buffer[4] = {};
    std::uint32_t returned = 0;
    const StiResult r = m_device->Worker().Call(
        StiWorker::Escape, {A(m_device->Device()), code, 0, 0, A(buffer), sizeof buffer, A(&returned)});
    if (r != StiResult::Ok || returned != sizeof buffer)
        return false;
    value = GetLe32(buffer);
    return true;
}

bool CSTIIF::WriteValue(std::uint32_t code, std::uint32_t value)
{
    if (!m_device)
        return false;
    std::uint8_t buffer[4];
    PutLe32(buffer, value);
    std::uint32_t returned = 0;
    return m_device->Worker().Call(StiWorker::Escape,
                                   {A(m_device->Device()), code, A(buffer), sizeof buffer, 0, 0, A(&returned)}) ==
           StiResult::Ok;
}

std::uint32_t CSTIIF::QueryDriverValue()
{
    std::uint32_t value = 0;
    return ReadValue(kEscapeQueryValue, value) ? value : 0;
}

bool CSTIIF::SendRequest(EscapeDirection dir, const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t* dataIn,
                         const std::uint8_t* dataOut, std::uint32_t length)
{
    if (InlineRequestSize(dir, length) <= StiWorker::kCarriedInput &&
        InlineReplySize(dir, length) <= StiWorker::kCarriedOutput)
        return SendCarriedRequest(dir, cdb, cdbLength, dataIn, dataOut, length);
    // A command allocates nothing: these records live on this stack, longer ones in buffers
    // kept per thread (an unusually large one is not kept).
    constexpr std::size_t kShortRequest = 64, kShortReply = 192;
    alignas(64) std::uint8_t shortRecords[kShortRequest + kShortReply];
    thread_local std::vector<std::uint8_t> longRequest;
    thread_local std::vector<std::uint8_t> longReply;
    struct Trim {
        ~Trim()
        {
            constexpr std::size_t kKeep = 2u << 20;
            if (longRequest.capacity() > kKeep)
                std::vector<std::uint8_t>().swap(longRequest);
            if (longReply.capacity() > kKeep)
                std::vector<std::uint8_t>().swap(longReply);
        }
    } trim;
    const std::size_t requestSize = InlineRequestSize(dir, length);
    const std::size_t replySize = InlineReplySize(dir, length);
    std::span<std::uint8_t> request(shortRecords, kShortRequest);
    std::span<std::uint8_t> reply(shortRecords + kShortRequest, kShortReply);
    if (requestSize > kShortRequest) {
        longRequest.resize(requestSize);
        request = longRequest;
    }
    if (replySize > kShortReply) {
        longReply.resize(replySize);
        reply = longReply;
    }
    request = request.first(requestSize);
    reply = reply.first(replySize);
    if (!BuildInlineRequest(dir, std::span(cdb, cdbLength),
                            std::span(dataOut, dir == EscapeDirection::Out ? length : 0), length, request)) {
        LogPrintf("command block of %zu bytes cannot be sent to the still-image driver", cdbLength);
        return false;
    }
    PrepareInlineReply(dir, length, reply);
    std::uint32_t returned = 0;
    const StiResult r =
        m_device->Worker().Call(StiWorker::Escape, {A(m_device->Device()), kEscapeExecute, A(request.data()),
                                                    request.size(), A(reply.data()), reply.size(), A(&returned)});
    if (r != StiResult::Ok)
        LogPrintf("still-image escape failed: %s", StiResultText(r));
    // The status and the data part are taken as the reply buffer holds them, written or not.
    if (dir == EscapeDirection::In && length > 0)
        std::memcpy(dataIn, reply.data() + kEscapeStatusSize, length);
    return r == StiResult::Ok && GetLe32(reply.data()) == 1;
}

bool CSTIIF::SendCarriedRequest(EscapeDirection dir, const std::uint8_t* cdb, std::size_t cdbLength,
                                std::uint8_t* dataIn, const std::uint8_t* dataOut, std::uint32_t length)
{
    // Short records travel inside the request to the still-image thread, which hands the
    // driver a zero-filled reply of its own: a reply this short has no marker bytes, so the
    // driver sees exactly what the inline form prescribes. Only the status word and any
    // data-in bytes come back.
    static_assert(StiWorker::kCarriedOutput < kEscapeStatusSize + 512, "a carried reply never needs marker bytes");
    std::uint8_t request[StiWorker::kCarriedInput];
    std::uint8_t reply[StiWorker::kCarriedOutput];
    const std::size_t requestSize = BuildInlineRequest(
        dir, std::span(cdb, cdbLength), std::span(dataOut, dir == EscapeDirection::Out ? length : 0), length,
        std::span<std::uint8_t>(request, sizeof request));
    if (requestSize == 0) {
        LogPrintf("command block of %zu bytes cannot be sent to the still-image driver", cdbLength);
        return false;
    }
    const std::size_t dataInLength = dir == EscapeDirection::In ? length : 0;
    const std::size_t wanted = dataInLength > 0 ? kEscapeStatusSize + dataInLength : sizeof(std::uint32_t);
    const StiResult r = m_device->Worker().CallCarriedEscape(
        m_device->Device(), kEscapeExecute, std::span<const std::uint8_t>(request, requestSize),
        std::span<std::uint8_t>(reply, InlineReplySize(dir, length)), wanted);
    if (r != StiResult::Ok)
        LogPrintf("still-image escape failed: %s", StiResultText(r));
    if (dataInLength > 0)
        std::memcpy(dataIn, reply + kEscapeStatusSize, dataInLength);
    return r == StiResult::Ok && GetLe32(reply) == 1;
}

void CSTIIF::RequestSense()
{
    if (g_senseRunning.exchange(true))
        return;
    static const std::uint8_t kRequestSense[6] = {0x03, 0x00, 0x00, 0x00, 0x0E, 0x00};
    std::uint8_t sense[14] = {};
    SendRequest(EscapeDirection::In, kRequestSense, sizeof kRequestSense, sense, nullptr, sizeof sense);
    m_device->StoreSense(sense, sizeof sense);
    g_senseRunning = false;
}

int CSTIIF::Execute(EscapeDirection dir, const CCDB& cdb, std::uint8_t* dataIn, const std::uint8_t* dataOut,
                    std::uint32_t length)
{
    if (!m_device)
        throw new CCmdError(std::string("The scanner is not connected."));
    if (length > 0 && ((dir == EscapeDirection::In && !dataIn) || (dir == EscapeDirection::Out && !dataOut)))
        throw new CCmdError(std::string("Invalid command buffer."));
    if (SendRequest(dir, cdb.GetData(), cdb.GetSize(), dataIn, dataOut, length))
        return 0;
    RequestSense();
    const auto sense = m_device->Sense();
    throw new CCmdError(sense.data(), CCmdError::kSenseSize);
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
