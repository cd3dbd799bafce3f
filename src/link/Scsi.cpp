/*
 * Sends SCSI command blocks through a loaded ASPI library. Open loads the library, publishes a
 * Session and probes selections until an INQUIRY answer matches a candidate name; the ids left in
 * the Session then address later commands. Execute takes its own reference to the Session,
 * serialises on m_commandLock and waits for completion. Close only withdraws the Session and marks
 * it closed, so the library goes away with the last reference.
 */
#include "link/Scsi.h"

#include "app/base/Log.h"
#include "link/CmdError.h"
#include "platform/Clock.h"

#include <cstring>
#include <memory>

using namespace platform::sg;

CScsi::Session::~Session() { FreeAspiLibrary(library); }

CScsi::~CScsi() { Close(); }

std::shared_ptr<CScsi::Session> CScsi::Current() const
{
    std::lock_guard lk(m_sessionMutex);
    return m_session;
}

int CScsi::GetHostAdapterId() const
{
    const auto s = Current();
    return s ? s->haId.load() : -1;
}

int CScsi::GetTargetId() const
{
    const auto s = Current();
    return s ? s->targetId.load() : -1;
}

int CScsi::GetHostAdapterCount() const
{
    const auto s = Current();
    return s ? s->adapterCount : 0;
}

// Starts afresh even when already open. Close can be called here because it takes only
// m_sessionMutex, not the non-recursive m_openMutex held at this point.
bool CScsi::Open()
{
    std::lock_guard open(m_openMutex);
    Close();
    auto session = std::make_shared<Session>();
    session->library = LoadAspiLibrary();
    if (!session->library)
        return false;
    const AspiLibrary& lib = session->library;
    session->sendCommand = GetAspiEntry<SendASPI32CommandFn>(lib, "SendASPI32Command");
    session->getSupportInfo = GetAspiEntry<GetASPI32SupportInfoFn>(lib, "GetASPI32SupportInfo");
    session->getBuffer = GetAspiEntry<GetASPI32BufferFn>(lib, "GetASPI32Buffer");
    session->freeBuffer = GetAspiEntry<FreeASPI32BufferFn>(lib, "FreeASPI32Buffer");
    session->translateAddress = GetAspiEntry<TranslateASPI32AddressFn>(lib, "TranslateASPI32Address");
    // The buffer and address entries may be missing; these two may not. Returning here drops the
    // local Session, which frees the library.
    if (!session->sendCommand || !session->getSupportInfo)
        return false;
    // The low byte is the adapter count and the next one the status: with SS_COMP as 1, 0x0102
    // means success with two adapters.
    const std::uint32_t info = session->getSupportInfo();
    if (((info >> 8) & 0xFF) != SS_COMP)
        return false;
    session->adapterCount = int(info & 0xFF);
    // The ids are set before the Session is published because Execute refuses a negative haId.
    // Publishing precedes probing, since the probe commands reach the Session through Current.
    session->haId = 0;
    session->targetId = 0;
    {
        std::lock_guard lk(m_sessionMutex);
        m_session = session;
    }

    static const std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
    static const std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
    const CCDB tur(kTestUnitReady, sizeof kTestUnitReady);
    const CCDB inquiry(kInquiry, sizeof kInquiry);
    // Steps through 7 x 7 = 49 selections at most, targets fastest: after adapter 0, target 6
    // comes adapter 1, target 0.
    for (;;) {
        // A target that is not ready still answers INQUIRY.
        IgnoreCmdError("probing a SCSI target", [&] { Command(tur); });
        // Zeroed for each target, so an earlier answer cannot match a later one; 36 equals the
        // 0x24 in the INQUIRY block.
        std::uint8_t data[36] = {};
        if (IgnoreCmdError("probing a SCSI target", [&] { ReadCommand(inquiry, data, sizeof data); })) {
            for (int i = 0;; ++i) {
                const std::string candidate = GetCandidateName(i);
                if (candidate.empty())
                    break;
                if (candidate.compare(0, 5, "ASPI\\") != 0)
                    continue;
                const std::string rest = candidate.substr(5);
                // Vendor and product text starts at byte 8, leaving 28 comparable bytes. The match
                // is by prefix and includes the blanks that pad a vendor shorter than 8
                // characters.
                if (rest.size() <= sizeof data - 8 && std::memcmp(rest.data(), data + 8, rest.size()) == 0) {
                    SetDeviceName(rest);
                    return true;
                }
            }
        }
        if (++session->targetId > kMaxSelection) {
            session->targetId = 0;
            if (++session->haId > kMaxSelection)
                break;
        }
    }
    Close();
    return false;
}

void CScsi::Close()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lk(m_sessionMutex);
        session = std::move(m_session);
        m_session.reset();
    }
    if (session)
        session->closed = true;
    // A command still running keeps its own reference; the last one unloads the library.
}

int CScsi::Execute(std::uint8_t flags, const CCDB& cdb, std::uint8_t* data, std::uint32_t length)
{
    const std::span<const std::uint8_t> block(cdb.GetData(), cdb.GetSize());
    const std::shared_ptr<Session> session = Current();
    if (!session || session->closed || !session->sendCommand || session->haId < 0)
        throw CCmdError(LinkFault::NotOpen, CommandBlockName(block));
    if (cdb.GetSize() == 0 || cdb.GetSize() > 16 || (length && !data)) {
        CCmdError error(std::string("Invalid command buffer."));
        error.SetCommand(CommandBlockName(block));
        throw error;
    }
    auto event = std::make_unique<CAspiEvent>();
    SRB_ExecSCSICmd srb;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = std::uint8_t(session->haId.load());
    // SRB_EVENT_NOTIFY makes SRB_PostProc an event to signal instead of a callback.
    srb.SRB_Flags = std::uint8_t(flags | SRB_EVENT_NOTIFY);
    srb.SRB_Target = std::uint8_t(session->targetId.load());
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = std::uint8_t(cdb.GetSize());
    std::memcpy(srb.CDBByte, cdb.GetData(), cdb.GetSize());
    srb.SRB_PostProc = event.get();

    // The command lock: one block at a time, retried every 10 ms on the project clock.
    while (m_commandLock.exchange(1) == 1)
        platform::GetClock().SleepFor(std::chrono::milliseconds(10));
    // srb is on this stack and the library writes to it, so returning before a pending command
    // ends would leave a dangling pointer.
    if (session->sendCommand(&srb) == SS_PENDING)
        event->Wait();
    // Freed only after completion; srb is local, so its status can be read without the lock.
    m_commandLock = 0;

    if (srb.SRB_Status == SS_COMP && srb.SRB_HaStat == HASTAT_OK)
        return 0;
    if (session->closed)
        throw CCmdError(LinkFault::NotOpen, CommandBlockName(block));
    std::uint8_t image[kExecImageSize];
    srb.ToImage(image);
    CCmdError error(std::span<const std::uint8_t, CCmdError::kRequestImageSize>(image, kExecImageSize));
    error.SetCommand(CommandBlockName(block));
    // The host adapter found nothing at the target: no device answered to be asked.
    if (srb.SRB_HaStat != HASTAT_OK)
        error.SetLinkFault(LinkFault::NoDevice);
    throw error;
}

int CScsi::ReadCommand(const CCDB& cdb, std::uint8_t* data, std::uint32_t length)
{
    return Execute(SRB_DIR_IN, cdb, data, length);
}

int CScsi::WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::uint32_t length)
{
    // The block's buffer pointer is not const; a data-out transfer only reads it.
    return Execute(SRB_DIR_OUT, cdb, const_cast<std::uint8_t*>(data), length);
}

int CScsi::Command(const CCDB& cdb) { return Execute(SRB_DIR_IN, cdb, nullptr, 0); }

void CScsi::Reset()
{
    std::lock_guard open(m_openMutex);
    const auto session = Current();
    if (!session || !session->sendCommand || session->adapterCount < 1)
        return;
    int rescanned = 0;
    // Adapter ids may have gaps, so up to 256 are tried until adapterCount have answered. With two
    // adapters at ids 0 and 3, ids 1 and 2 are passed over and the loop ends after 3.
    for (int ha = 0; ha <= 255 && rescanned < session->adapterCount; ++ha) {
        SRB_HAInquiry inquiry;
        inquiry.SRB_Cmd = SC_HA_INQUIRY;
        inquiry.SRB_HaId = std::uint8_t(ha);
        session->sendCommand(&inquiry);
        if (inquiry.SRB_Status != SS_COMP)
            continue;
        SRB_RescanPort rescan;
        rescan.SRB_Cmd = SC_RESCAN_SCSI_BUS;
        rescan.SRB_HaId = std::uint8_t(ha);
        session->sendCommand(&rescan);
        ++rescanned;
    }
}
