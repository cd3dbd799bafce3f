#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform::sg {

// The request blocks of the ASPI interface, as the tool fills them. The published blocks
// carry 32-bit pointers; on a 64-bit system the pointer fields hold real pointers here, and
// ToImage gives the published 80-byte image (pointer fields zero) for error reports.

// Request codes.
inline constexpr std::uint8_t SC_HA_INQUIRY = 0x00;
inline constexpr std::uint8_t SC_EXEC_SCSI_CMD = 0x02;
inline constexpr std::uint8_t SC_RESCAN_SCSI_BUS = 0x07;
// Request status.
inline constexpr std::uint8_t SS_PENDING = 0x00;
inline constexpr std::uint8_t SS_COMP = 0x01;
inline constexpr std::uint8_t SS_ABORTED = 0x02;
inline constexpr std::uint8_t SS_ERR = 0x04;
inline constexpr std::uint8_t SS_INVALID_CMD = 0x80;
inline constexpr std::uint8_t SS_INVALID_HA = 0x81;
inline constexpr std::uint8_t SS_NO_DEVICE = 0x82;
inline constexpr std::uint8_t SS_NO_ADAPTERS = 0xE8;
// Flags.
inline constexpr std::uint8_t SRB_DIR_IN = 0x08;
inline constexpr std::uint8_t SRB_DIR_OUT = 0x10;
inline constexpr std::uint8_t SRB_EVENT_NOTIFY = 0x40;
// Host adapter status.
inline constexpr std::uint8_t HASTAT_OK = 0x00;
inline constexpr std::uint8_t HASTAT_SEL_TO = 0x11;
inline constexpr std::uint8_t HASTAT_DO_DU = 0x12;

inline constexpr std::size_t SENSE_LEN = 14;
inline constexpr std::size_t kExecImageSize = 80;

// A manual-reset event: the completion notification of a request.
class CAspiEvent {
public:
    void Set();
    void Reset();
    // Waits without a time limit.
    void Wait();
    bool IsSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

struct SRB_Header {
    std::uint8_t SRB_Cmd = 0;
    std::uint8_t SRB_Status = 0;
    std::uint8_t SRB_HaId = 0;
    std::uint8_t SRB_Flags = 0;
    std::uint32_t SRB_Hdr_Rsvd = 0;
};

struct SRB_HAInquiry : SRB_Header {
    std::uint8_t HA_Count = 0;
    std::uint8_t HA_SCSI_ID = 0;
    char HA_ManagerId[16] = {};
    char HA_Identifier[16] = {};
    std::uint8_t HA_Unique[16] = {};
    std::uint16_t HA_Rsvd1 = 0;
};

struct SRB_RescanPort : SRB_Header {};

struct SRB_ExecSCSICmd : SRB_Header {
    std::uint8_t SRB_Target = 0;
    std::uint8_t SRB_Lun = 0;
    std::uint16_t SRB_Rsvd1 = 0;
    std::uint32_t SRB_BufLen = 0;
    std::uint8_t* SRB_BufPointer = nullptr;
    std::uint8_t SRB_SenseLen = 0;
    std::uint8_t SRB_CDBLen = 0;
    std::uint8_t SRB_HaStat = 0;
    std::uint8_t SRB_TargStat = 0;
    CAspiEvent* SRB_PostProc = nullptr;
    std::uint8_t SRB_Rsvd2[20] = {};
    std::uint8_t CDBByte[16] = {};
    std::uint8_t SenseArea[SENSE_LEN + 2] = {};

    // The published 80-byte layout: status at 1, adapter status at 22, target status at
    // 23, sense at 64; the pointer fields are left zero.
    void ToImage(std::uint8_t (&image)[kExecImageSize]) const;
};

} // namespace platform::sg
