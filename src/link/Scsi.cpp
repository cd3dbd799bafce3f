#include "link/Scsi.h"

#include "app/base/Log.h"
#include "link/CmdError.h"
#include "platform/Clock.h"

#include <cstring>
#include <memory>

using namespace platform::sg;

CScsi::~CScsi() { Close(); }

bool CScsi::Open()
{
    Close();
    m_library = LoadAspiLibrary();
    if (!m_library)
        return false;
    m_sendCommand = reinterpret_cast<SendASPI32CommandFn>(GetAspiEntry(m_library, "SendASPI32Command"));
    m_getSupportInfo = reinterpret_cast<GetASPI32SupportInfoFn>(GetAspiEntry(m_library, "GetASPI32SupportInfo"));
    m_getBuffer = reinterpret_cast<GetASPI32BufferFn>(GetAspiEntry(m_library, "GetASPI32Buffer"));
    m_freeBuffer = reinterpret_cast<FreeASPI32BufferFn>(GetAspiEntry(m_library, "FreeASPI32Buffer"));
    m_translateAddress =
        reinterpret_cast<TranslateASPI32AddressFn>(GetAspiEntry(m_library, "TranslateASPI32Address"));
    if (!m_sendCommand || !m_getSupportInfo) {
        Close();
        return false;
    }
    const std::uint32_t info = m_getSupportInfo();
    if (((info >> 8) & 0xFF) != SS_COMP) {
        Close();
        return false;
    }
    m_adapterCount = int(info & 0xFF);
    m_haId = 0;
    m_targetId = 0;

    static const std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
    static const std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
    const CCDB tur(kTestUnitReady, sizeof kTestUnitReady);
    const CCDB inquiry(kInquiry, sizeof kInquiry);
    for (;;) {
        CatchCmdError([&] { Command(tur); });
        std::uint8_t data[36] = {};
        if (!CatchCmdError([&] { ReadCommand(inquiry, data, sizeof data); })) {
            for (int i = 0;; ++i) {
                const std::string candidate = GetCandidateName(i);
                if (candidate.empty())
                    break;
                if (candidate.compare(0, 5, "ASPI\\") != 0)
                    continue;
                const std::string rest = candidate.substr(5);
                if (rest.size() <= sizeof data - 8 && std::memcmp(rest.data(), data + 8, rest.size()) == 0) {
                    SetDeviceName(rest);
                    return true;
                }
            }
        }
        if (++m_targetId > kMaxSelection) {
            m_targetId = 0;
            if (++m_haId > kMaxSelection)
                break;
        }
    }
    Close();
    return false;
}

void CScsi::Close()
{
    if (m_library)
        FreeAspiLibrary(m_library);
    m_library = nullptr;
    m_sendCommand = nullptr;
    m_getSupportInfo = nullptr;
    m_getBuffer = nullptr;
    m_freeBuffer = nullptr;
    m_translateAddress = nullptr;
    m_adapterCount = 0;
    m_haId = -1;
    m_targetId = -1;
}

int CScsi::Execute(std::uint8_t flags, const CCDB& cdb, std::uint8_t* data, std::uint32_t length)
{
    if (!m_sendCommand || m_haId < 0)
        throw new CCmdError(std::string("The scanner is not connected."));
    if (cdb.GetSize() == 0 || cdb.GetSize() > 16 || (length && !data))
        throw new CCmdError(std::string("Invalid command buffer."));
    auto event = std::make_unique<CAspiEvent>();
    SRB_ExecSCSICmd srb;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = std::uint8_t(m_haId);
    srb.SRB_Flags = std::uint8_t(flags | SRB_EVENT_NOTIFY);
    srb.SRB_Target = std::uint8_t(m_targetId);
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
    if (m_sendCommand(&srb) == SS_PENDING)
        event->Wait();
    m_commandLock = 0;

    if (srb.SRB_Status == SS_COMP && srb.SRB_HaStat == HASTAT_OK)
        return 0;
    std::uint8_t image[kExecImageSize];
    srb.ToImage(image);
    throw new CCmdError(std::span<const std::uint8_t, CCmdError::kRequestImageSize>(image, kExecImageSize));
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
    if (!m_library || !m_sendCommand || m_adapterCount < 1)
        return;
    int rescanned = 0;
    for (int ha = 0; ha <= 255 && rescanned < m_adapterCount; ++ha) {
        SRB_HAInquiry inquiry;
        inquiry.SRB_Cmd = SC_HA_INQUIRY;
        inquiry.SRB_HaId = std::uint8_t(ha);
        m_sendCommand(&inquiry);
        if (inquiry.SRB_Status != SS_COMP)
            continue;
        SRB_RescanPort rescan;
        rescan.SRB_Cmd = SC_RESCAN_SCSI_BUS;
        rescan.SRB_HaId = std::uint8_t(ha);
        m_sendCommand(&rescan);
        ++rescanned;
    }
}
