/*
 * Answers ASPI requests with the Linux SCSI generic driver, reached through ISgSystem.
 * LoadAspiLibrary and FreeAspiLibrary count the users of one shared CAspiLayer, and GetAspiEntry
 * hands out free functions that forward to it. Send picks the handler by the command code and
 * holds m_mutex until it is done, so commands and rescans run one at a time. Scan builds the two
 * tables the handlers use: m_hosts, whose index is the ASPI adapter number, and m_devices, keyed
 * by adapter and target.
 */
#include "platform/sg/AspiLayer.h"

#include "platform/sg/SgSystem.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cstring>
#include <scsi/sg.h>
#include <string_view>
#include <type_traits>

namespace platform::sg {

namespace {
constexpr unsigned kDriverSense = 0x08; // sense data was returned: not an error by itself
// Guards g_layer and g_uses. It is not held during a command, so a slow device does not hold up
// loading or freeing.
std::mutex g_libraryMutex;
std::shared_ptr<CAspiLayer> g_layer;
int g_uses = 0;

// The loaded library's state, held by the caller for the length of its call.
std::shared_ptr<CAspiLayer> Layer()
{
    std::lock_guard lk(g_libraryMutex);
    return g_layer;
}

std::uint32_t SendASPI32Command(void* srb)
{
    // This copy keeps the layer alive until Send returns, even if another thread frees the last
    // use meanwhile.
    const auto layer = Layer();
    return layer ? layer->Send(srb) : SS_NO_ADAPTERS;
}
std::uint32_t GetASPI32SupportInfo()
{
    const auto layer = Layer();
    return layer ? layer->SupportInfo() : std::uint32_t(SS_NO_ADAPTERS) << 8;
}
// These three do no work and return 0, but GetAspiEntry still finds them, so a caller that looks
// up the full set of names gets no null pointer for them.
int GetASPI32Buffer(void*) { return 0; }
int FreeASPI32Buffer(void*) { return 0; }
int TranslateASPI32Address(std::uint32_t*, std::uint32_t*) { return 0; }

void CopyText(char (&field)[16], const std::string& text)
{
    // The fields have a fixed width, are padded with blanks and have no terminating zero: "ASPI
    // for LINUX" has 14 characters and gets two blanks. Longer text is cut at 16.
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}
} // namespace

AspiLibrary LoadAspiLibrary()
{
    std::lock_guard lk(g_libraryMutex);
    if (!g_layer)
        g_layer = std::make_shared<CAspiLayer>();
    ++g_uses;
    return g_layer;
}

void FreeAspiLibrary(AspiLibrary& handle)
{
    std::lock_guard lk(g_libraryMutex);
    // Compared before the reset clears the handle. An empty handle, such as one already freed,
    // does not lower the count, so freeing the same variable twice counts once.
    const bool ours = handle && handle == g_layer;
    handle.reset();
    if (ours && --g_uses == 0)
        g_layer.reset();
}

// Both the function type and the name must match; a known name asked for with another type gives
// null.
template <class Fn>
Fn GetAspiEntry(const AspiLibrary& handle, const char* name)
{
    if (!handle || !name)
        return nullptr;
    const std::string_view n = name;
    if constexpr (std::is_same_v<Fn, SendASPI32CommandFn>) {
        if (n == "SendASPI32Command")
            return &SendASPI32Command;
    } else if constexpr (std::is_same_v<Fn, GetASPI32SupportInfoFn>) {
        if (n == "GetASPI32SupportInfo")
            return &GetASPI32SupportInfo;
    } else if constexpr (std::is_same_v<Fn, GetASPI32BufferFn>) { // also FreeASPI32BufferFn
        if (n == "GetASPI32Buffer")
            return &GetASPI32Buffer;
        if (n == "FreeASPI32Buffer")
            return &FreeASPI32Buffer;
    } else if constexpr (std::is_same_v<Fn, TranslateASPI32AddressFn>) {
        if (n == "TranslateASPI32Address")
            return &TranslateASPI32Address;
    }
    return nullptr;
}

// The template's body is visible only here, so each function type that callers use needs its
// instantiation.
template SendASPI32CommandFn GetAspiEntry<SendASPI32CommandFn>(const AspiLibrary&, const char*);
template GetASPI32SupportInfoFn GetAspiEntry<GetASPI32SupportInfoFn>(const AspiLibrary&, const char*);
template GetASPI32BufferFn GetAspiEntry<GetASPI32BufferFn>(const AspiLibrary&, const char*);
template TranslateASPI32AddressFn GetAspiEntry<TranslateASPI32AddressFn>(const AspiLibrary&, const char*);

void CAspiLayer::Scan()
{
    ISgSystem& sys = GetSgSystem();
    // Descriptors must be closed before the map is cleared, since it holds the only record of
    // them. Clearing also invalidates references to a Device.
    for (auto& [key, d] : m_devices)
        sys.Close(d.fd);
    m_devices.clear();
    m_hosts.clear();
    struct Found {
        std::string path;
        sg_scsi_id id;
    };
    std::vector<Found> found;
    for (const auto& path : sys.ListDevices()) {
        // Opened just to ask for the address and closed again; Execute opens the device when the
        // first command for it comes.
        const int fd = sys.Open(path);
        if (fd < 0)
            continue;
        sg_scsi_id id {};
        const bool ok = sys.Ioctl(fd, SG_GET_SCSI_ID, &id) == 0;
        sys.Close(fd);
        if (ok && id.lun == 0)
            found.push_back({path, id});
    }
    // Adapter numbers have no gaps, unlike host numbers. Devices on hosts 6 and 2 give m_hosts {2,
    // 6}, so the one on host 6 becomes adapter 1. A host without a usable device gets no number.
    for (const auto& f : found)
        if (std::find(m_hosts.begin(), m_hosts.end(), f.id.host_no) == m_hosts.end())
            m_hosts.push_back(f.id.host_no);
    std::sort(m_hosts.begin(), m_hosts.end());
    for (const auto& f : found) {
        const int adapter = int(std::find(m_hosts.begin(), m_hosts.end(), f.id.host_no) - m_hosts.begin());
        // The -1 marks a device not opened yet. A second device with the same adapter and target
        // is not entered, as emplace keeps the first.
        m_devices.emplace(std::make_pair(adapter, f.id.scsi_id), Device {f.path, f.id.host_no, -1});
    }
}

std::uint32_t CAspiLayer::SupportInfo()
{
    std::lock_guard lk(m_mutex);
    if (m_hosts.empty())
        return std::uint32_t(SS_NO_ADAPTERS) << 8;
    // The status is in the second byte and the adapter count in the lowest, so the count is capped
    // at 255 to keep it from spilling into the status.
    return std::uint32_t(SS_COMP) << 8 | std::uint32_t(std::min<std::size_t>(m_hosts.size(), 255));
}

std::uint32_t CAspiLayer::Send(void* srb)
{
    // Without a block there is nowhere to store a status, so it is only returned.
    if (!srb)
        return SS_INVALID_CMD;
    auto* header = static_cast<SRB_Header*>(srb);
    std::lock_guard lk(m_mutex);
    switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
        return HaInquiry(*static_cast<SRB_HAInquiry*>(srb));
    case SC_RESCAN_SCSI_BUS:
        return Rescan(*static_cast<SRB_RescanPort*>(srb));
    case SC_EXEC_SCSI_CMD:
        return Execute(*static_cast<SRB_ExecSCSICmd*>(srb));
    default:
        header->SRB_Status = SS_INVALID_CMD;
        return SS_INVALID_CMD;
    }
}

std::uint8_t CAspiLayer::HaInquiry(SRB_HAInquiry& srb)
{
    if (srb.SRB_HaId >= m_hosts.size())
        return srb.SRB_Status = SS_INVALID_HA;
    srb.HA_Count = std::uint8_t(m_hosts.size());
    srb.HA_SCSI_ID = 7;
    CopyText(srb.HA_ManagerId, "ASPI for LINUX");
    std::string name;
    // The path needs the kernel's host number, not the adapter index. If the driver's name cannot
    // be read, host 6 is reported as "scsi6".
    if (!GetSgSystem().ReadText("/sys/class/scsi_host/host" + std::to_string(m_hosts[srb.SRB_HaId]) + "/proc_name",
                                name))
        name = "scsi" + std::to_string(m_hosts[srb.SRB_HaId]);
    CopyText(srb.HA_Identifier, name);
    return srb.SRB_Status = SS_COMP;
}

std::uint8_t CAspiLayer::Rescan(SRB_RescanPort& srb)
{
    if (srb.SRB_HaId >= m_hosts.size())
        return srb.SRB_Status = SS_INVALID_HA;
    // The three dashes written to this file are wildcards for channel, target and LUN.
    const std::string path = "/sys/class/scsi_host/host" + std::to_string(m_hosts[srb.SRB_HaId]) + "/scan";
    // Rescanning needs privileges the tool usually lacks; the devices are listed anew anyway.
    if (!GetSgSystem().WriteText(path, "- - -"))
        platform::PlatformLog("rescan of %s not permitted", path.c_str());
    // Scan rebuilds m_hosts, so a device may have another adapter number afterwards. The srb's
    // adapter was therefore resolved to a path before this call.
    Scan();
    return srb.SRB_Status = SS_COMP;
}

std::uint8_t CAspiLayer::Execute(SRB_ExecSCSICmd& srb)
{
    // Looking up before the adapter check does no harm, as the iterator is used only after both
    // checks passed. A refused request sends nothing to the device but still reaches the event at
    // the end.
    auto it = m_devices.find({srb.SRB_HaId, srb.SRB_Target});
    if (srb.SRB_HaId >= m_hosts.size())
        srb.SRB_Status = SS_INVALID_HA;
    else if (it == m_devices.end() || srb.SRB_Lun != 0)
        srb.SRB_Status = SS_NO_DEVICE;
    else if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > sizeof srb.CDBByte || (srb.SRB_BufLen && !srb.SRB_BufPointer))
        srb.SRB_Status = SS_INVALID_CMD;
    else {
        ISgSystem& sys = GetSgSystem();
        Device& d = it->second;
        // The descriptor stays open for later commands until one fails or Scan closes it.
        if (d.fd < 0)
            d.fd = sys.Open(d.path);
        sg_io_hdr_t io {};
        io.interface_id = 'S';
        io.cmd_len = srb.SRB_CDBLen;
        io.cmdp = srb.CDBByte;
        // The caller's length is capped, so an oversized SRB_SenseLen cannot make the driver write
        // more than SENSE_LEN + 2 bytes.
        io.mx_sb_len = std::min<std::uint8_t>(srb.SRB_SenseLen, SENSE_LEN + 2);
        io.sbp = srb.SenseArea;
        io.dxfer_len = srb.SRB_BufLen;
        io.dxferp = srb.SRB_BufPointer;
        // An empty buffer means no transfer whatever the flags say; otherwise a request without
        // SRB_DIR_OUT is a read.
        io.dxfer_direction = srb.SRB_BufLen == 0                  ? SG_DXFER_NONE
                             : (srb.SRB_Flags & SRB_DIR_OUT) != 0 ? SG_DXFER_TO_DEV
                                                                  : SG_DXFER_FROM_DEV;
        io.timeout = kCommandTimeoutMs;
        // Cleared before the command, so that sense data from an earlier use of the block is not
        // taken for this one's.
        std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
        if (d.fd < 0 || sys.Ioctl(d.fd, SG_IO, &io) != 0) {
            if (d.fd >= 0)
                sys.Close(d.fd);
            // Forgetting the descriptor makes the next command open the device again, so one
            // failed call does not disable the entry until a rescan.
            d.fd = -1;
            srb.SRB_HaStat = HASTAT_SEL_TO;
            srb.SRB_Status = SS_ERR;
        } else {
            srb.SRB_HaStat = io.host_status == 0 ? HASTAT_OK : HASTAT_SEL_TO;
            srb.SRB_TargStat = io.status;
            // A driver status of 0x08 alone is masked to 0 and passes, while any other bit fails.
            // A target status of 2 with 0x08 gives SS_ERR because of the target status.
            const bool good = io.status == 0 && io.host_status == 0 && (io.driver_status & ~kDriverSense) == 0;
            srb.SRB_Status = good ? SS_COMP : SS_ERR;
        }
    }
    // Signalled last, because a waiting thread may read the status and the data as soon as it
    // wakes. The command has already finished by then; nothing runs on after Send returns.
    if ((srb.SRB_Flags & SRB_EVENT_NOTIFY) && srb.SRB_PostProc)
        srb.SRB_PostProc->Set();
    return srb.SRB_Status;
}

} // namespace platform::sg
