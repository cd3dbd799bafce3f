#pragma once

// A transport for the scanner object's tests that carries each command block straight to an
// in-process virtual scanner, the way the still-image driver does, and records what went
// over the wire. A check condition becomes a CCmdError from the device's sense data.

#include "Scanner/CommandTransport.h"
#include "Scanner/Scanner.h"
#include "link/CmdError.h"
#include "platform/Clock.h"
#include "vscanner/VirtualScanner.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct WireCommand {
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> dataOut;
};

class CVirtualScannerTransport : public ICommandTransport {
public:
    // prefix: the candidate prefix this path accepts ("STI\" or "ASPI\"); the rest of a
    // candidate must begin the device's friendly name (still image) or its inquiry vendor
    // and product (SCSI generic).
    CVirtualScannerTransport(vscanner::CVirtualScanner* device, std::string prefix)
        : m_device(device), m_prefix(std::move(prefix))
    {
    }

    bool Open(const ICandidateNames& names) override
    {
        ++opens;
        if (!m_device || !m_device->IsPresent())
            return false;
        const vscanner::DeviceIdentity id = m_device->Identity();
        const std::string local = m_prefix == "STI\\" ? id.friendlyName : id.vendor + id.product;
        for (int i = 0;; ++i) {
            const std::string c = names.GetCandidateName(i);
            if (c.empty())
                return false;
            if (c.rfind(m_prefix, 0) != 0)
                continue;
            const std::string rest = c.substr(m_prefix.size());
            if (local.compare(0, rest.size(), rest) == 0) {
                m_name = m_prefix == "STI\\" ? c : rest;
                m_open = true;
                return true;
            }
        }
    }
    void Close() override
    {
        ++closes;
        m_open = false;
    }
    void Reset() override {}
    std::string GetDeviceName() const override { return m_name; }

    int Command(const CCDB& cdb) override { return Run(cdb, nullptr, 0, nullptr, 0); }
    int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::size_t length) override
    {
        return Run(cdb, nullptr, 0, data, length);
    }
    int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::size_t length) override
    {
        return Run(cdb, data, length, nullptr, 0);
    }
    std::uint32_t QueryDriverValue() override { return 1; }
    bool IsDevicePresent(const ICandidateNames& names) override
    {
        const bool wasOpen = m_open;
        const std::string name = m_name;
        const bool found = Open(names);
        m_open = wasOpen;
        m_name = name;
        --opens;
        return found;
    }

    std::vector<WireCommand> sent;
    int opens = 0;
    int closes = 0;

private:
    int Run(const CCDB& cdb, const std::uint8_t* out, std::size_t outLength, std::uint8_t* in, std::size_t inLength)
    {
        if (!m_open)
            throw new CCmdError(std::string("closed"));
        WireCommand w{std::vector<std::uint8_t>(cdb.GetData(), cdb.GetData() + cdb.GetSize()),
                      out ? std::vector<std::uint8_t>(out, out + outLength) : std::vector<std::uint8_t>{}};
        sent.push_back(w);
        const vscanner::CommandResult r = m_device->Execute(w.cdb, w.dataOut, inLength);
        if (in && !r.dataIn.empty())
            std::memcpy(in, r.dataIn.data(), std::min(inLength, r.dataIn.size()));
        if (r.noDevice || r.status != vscanner::ScsiStatus::Good)
            throw new CCmdError(r.sense.data(), r.sense.size());
        return 0;
    }

    vscanner::CVirtualScanner* m_device;
    std::string m_prefix;
    std::string m_name;
    bool m_open = false;
};

// A scanner object wired to a virtual scanner through a still-image-like path (and an
// SCSI-generic-like path that finds nothing unless told), on a virtual clock.
template <class Scanner>
struct VirtualScannerRig {
    explicit VirtualScannerRig(const vscanner::ScannerConfig& config = {})
        : device(std::make_unique<vscanner::CVirtualScanner>(config, &clock)),
          stillImage(device.get(), "STI\\"), scsi(nullptr, "ASPI\\")
    {
        scanner.SetTransports(&stillImage, &scsi);
    }

    bool Connect()
    {
        return scanner.ConnectByName("STI\\" + device->Identity().friendlyName);
    }

    platform::VirtualClock clock;
    std::unique_ptr<vscanner::CVirtualScanner> device;
    CVirtualScannerTransport stillImage;
    CVirtualScannerTransport scsi;
    Scanner scanner;
};
