#pragma once

#include "platform/sg/AspiRequests.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::sg {

// The ASPI library served by Linux SCSI generic. Host adapters are the SCSI hosts of the
// /dev/sg* devices (numbered in host order from 0), targets their SCSI ids; the logical
// unit must be 0. Commands run synchronously through SG_IO, so a request never stays
// pending: it has completed (and its event is set) when SendASPI32Command returns.
//
// The library is loaded like a module: LoadAspiLibrary returns a handle (the process keeps
// one library with a use count), GetAspiEntry looks up its entries by their names, typed.
// A handle also keeps the library's state alive: a command sent while another thread frees
// the library's last use completes before that state goes.
using SendASPI32CommandFn = std::uint32_t (*)(void* srb);
using GetASPI32SupportInfoFn = std::uint32_t (*)();
using GetASPI32BufferFn = int (*)(void* buffer);
using FreeASPI32BufferFn = int (*)(void* buffer);
using TranslateASPI32AddressFn = int (*)(std::uint32_t* path, std::uint32_t* devNode);

class CAspiLayer;
using AspiLibrary = std::shared_ptr<CAspiLayer>;

// Null when the library cannot be loaded.
AspiLibrary LoadAspiLibrary();
// Drops one use (and the handle); the last use unloads the library.
void FreeAspiLibrary(AspiLibrary& handle);
// The entry of that name as Fn; null for an unknown name, another type or no handle.
template <class Fn>
Fn GetAspiEntry(const AspiLibrary& handle, const char* name);

class CAspiLayer {
public:
    CAspiLayer() { Scan(); }

    std::uint32_t SupportInfo();
    std::uint32_t Send(void* srb);

    // How long one command may take in the kernel before sg gives up (flash erases are slow).
    static constexpr unsigned kCommandTimeoutMs = 10 * 60 * 1000;

private:
    struct Device {
        std::string path;
        int host = 0;
        int fd = -1;
    };
    void Scan();
    std::uint8_t HaInquiry(SRB_HAInquiry& srb);
    std::uint8_t Rescan(SRB_RescanPort& srb);
    std::uint8_t Execute(SRB_ExecSCSICmd& srb);

    std::mutex m_mutex;
    std::vector<int> m_hosts; // adapter index -> SCSI host number
    std::map<std::pair<int, int>, Device> m_devices; // (adapter, target)
};

} // namespace platform::sg
