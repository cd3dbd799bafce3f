/*
 * Stands in for the sg driver so that transport code can list, open and command targets held in
 * memory. A test fills nodes first; ListDevices turns their indexes into paths, Open turns a path
 * into a descriptor, and Ioctl turns the descriptor back into the node and hands the command to
 * its device. Ioctl logs a command before running it, so Executions shows what was sent, and in
 * which order, even if the device refused it.
 */
#pragma once

// SCSI generic devices made of virtual devices: each node /dev/sg<i> is one target at a
// SCSI host and id, and its SG_IO runs the command on the target.

#include "platform/sg/SgSystem.h"
#include "vscanner/ScsiTarget.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <scsi/sg.h>
#include <string>
#include <vector>

namespace linktest {

// Answers INQUIRY as another maker's device and every other command with GOOD.
class OtherDevice : public vscanner::IScsiTarget {
public:
    vscanner::CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t>,
                                    std::size_t dataInLength) override
    {
        vscanner::CommandResult r;
        if (cdb[0] == 0x12) {
            const char text[] = "\x06\0\0\0\x1f\0\0\0OTHERVNDQF-7410A USB    1.00";
            // The text is 36 bytes: 8 of header, then vendor (8), product (16) and revision (4).
            // 0x1f is 31, the count of bytes after the fifth. A shorter request gets the text cut
            // to its length.
            r.dataIn.assign(text, text + std::min<std::size_t>(36, dataInLength));
        }
        return r;
    }
};

class FakeSgSystem : public platform::sg::ISgSystem {
public:
    struct Node {
        int host;
        int target;
        vscanner::IScsiTarget* device;
    };
    // Indexes here become device numbers and descriptors, and Ioctl reads the vector without the
    // mutex, so fill it before the code under test runs.
    std::vector<Node> nodes;
    bool sysfsWritable = false;
    std::vector<std::string> sysfsWrites;
    struct Executed {
        int host, target;
        std::vector<std::uint8_t> cdb;
        int direction;
        std::vector<std::uint8_t> dataOut;
    };

    std::vector<Executed> Executions()
    {
        std::lock_guard lk(m_mutex);
        return m_executed;
    }

    std::vector<std::string> ListDevices() override
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            out.push_back("/dev/sg" + std::to_string(i));
        return out;
    }
    int Open(const std::string& path) override
    {
        // Skips the 7 characters of "/dev/sg": with 13 nodes "/dev/sg12" gives descriptor 112,
        // with 12 nodes it gives -1.
        const int i = std::stoi(path.substr(7));
        return i >= 0 && std::size_t(i) < nodes.size() ? 100 + i : -1;
    }
    void Close(int) override {}
    int Ioctl(int fd, unsigned long request, void* arg) override
    {
        const Node& n = nodes.at(std::size_t(fd - 100));
        if (request == SG_GET_SCSI_ID) {
            auto* id = static_cast<sg_scsi_id*>(arg);
            *id = {};
            id->host_no = n.host;
            id->scsi_id = n.target;
            id->scsi_type = 6;
            return 0;
        }
        if (request != SG_IO)
            return -1;
        auto* io = static_cast<sg_io_hdr_t*>(arg);
        std::span<const std::uint8_t> cdb(io->cmdp, io->cmd_len);
        auto* data = static_cast<std::uint8_t*>(io->dxferp);
        std::span<const std::uint8_t> out;
        std::size_t inLength = 0;
        if (io->dxfer_direction == SG_DXFER_TO_DEV)
            out = std::span<const std::uint8_t>(data, io->dxfer_len);
        else if (io->dxfer_direction == SG_DXFER_FROM_DEV)
            inLength = io->dxfer_len;
        {
            // The lock covers the log alone and is released before Execute, so Executions can be
            // called while a device is still busy.
            std::lock_guard lk(m_mutex);
            m_executed.push_back({n.host, n.target, {cdb.begin(), cdb.end()}, io->dxfer_direction, {out.begin(), out.end()}});
        }
        const vscanner::CommandResult r = n.device->Execute(cdb, out, inLength);
        io->status = static_cast<unsigned char>(r.status);
        // A vanished device shows up here while Ioctl itself still returns 0, so the caller has to
        // look at both.
        io->host_status = r.noDevice ? 0x01 : 0;
        io->driver_status = 0;
        io->sb_len_wr = 0;
        const std::size_t got = std::min(r.dataIn.size(), inLength);
        if (got)
            std::memcpy(data, r.dataIn.data(), got);
        // Bytes past got stay untouched in the caller's buffer: asking for 96 and getting 36
        // leaves a resid of 60.
        io->resid = int(inLength - got);
        if (r.status == vscanner::ScsiStatus::CheckCondition) {
            const std::size_t n14 = std::min<std::size_t>(io->mx_sb_len, r.sense.size());
            std::memcpy(io->sbp, r.sense.data(), n14);
            io->sb_len_wr = static_cast<unsigned char>(n14);
            io->driver_status = 0x08;
        }
        return 0;
    }
    bool ReadText(const std::string&, std::string&) override { return false; }
    bool WriteText(const std::string& path, const std::string& text) override
    {
        // Recorded even when the write is then refused, so a test can check the attempt.
        sysfsWrites.push_back(path + "=" + text);
        return sysfsWritable;
    }

private:
    std::mutex m_mutex;
    std::vector<Executed> m_executed;
};

} // namespace linktest
