/*
 * Puts a scanner object, a still-image driver, a recorder and a virtual device in one line, so
 * that a test can call the scanner at one end and inspect the device at the other. A command runs
 * from the scanner through the driver to CRecordingTarget, which copies it and passes it on to the
 * device; the result takes the same way back. The driver and the SCSI-generic system are
 * registered globally while a rig lives, so the scanner is created after that and destroyed before
 * they are withdrawn. The recorded lists are guarded by a mutex.
 */
#pragma once

// A scanner object connected to an in-process virtual scanner through its own still-image
// transport (CSTIIF and the virtual scanner's still-image driver), on a virtual clock. The
// commands the device receives are recorded, apart from the transport's own REQUEST SENSE.
// The SCSI-generic path sees a SCSI bus without devices unless a test adds one.

#include "link/FakeSgSystem.h"
#include "link/CmdError.h"
#include "platform/Clock.h"
#include "platform/sg/SgSystem.h"
#include "platform/sti/StiDriver.h"
#include "support/ScopedRuntimeDir.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Owns copies of the bytes, because the spans given to the target need not stay valid after the
// call.
struct WireCommand {
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> dataOut;
};

class CRecordingTarget : public vscanner::IScsiTarget {
public:
    // Keeps only a reference, so the inner target must outlive the recorder.
    explicit CRecordingTarget(vscanner::IScsiTarget& inner) : m_inner(inner) {}
    vscanner::CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                    std::size_t dataInLength) override
    {
        // Recorded before it runs, so commands that the device rejects are in the list too.
        Record(cdb, dataOut);
        vscanner::CommandResult result = m_inner.Execute(cdb, dataOut, dataInLength);
        KeepIfImage(cdb, result.dataIn);
        return result;
    }
    // The still-image driver's road: the device writes into the transport's buffer.
    vscanner::CommandResult ExecuteInto(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                        std::span<std::uint8_t> dataIn) override
    {
        Record(cdb, dataOut);
        vscanner::CommandResult result = m_inner.ExecuteInto(cdb, dataOut, dataIn);
        // Only the part of the buffer that the device has filled counts as delivered; a short read
        // leaves the rest untouched.
        KeepIfImage(cdb, dataIn.first(result.dataInPlaced));
        return result;
    }
    // Keeps the bytes every READ of image data delivers, in order (the raw scan lines).
    void KeepImageData(bool keep) { m_keepImageData = keep; }
    std::vector<std::uint8_t> TakeImageData()
    {
        std::lock_guard lock(m_mutex);
        // Hands over the collected bytes and leaves an empty list, so the next call returns only
        // what came in since.
        return std::exchange(m_imageData, {});
    }
    std::vector<WireCommand> Sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent.size();
    }
    WireCommand Last() const
    {
        std::lock_guard lock(m_mutex);
        // With nothing recorded this is a command with an empty cdb, which a caller must not
        // index.
        return m_sent.empty() ? WireCommand{} : m_sent.back();
    }

private:
    void Record(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut)
    {
        // 0x03 is REQUEST SENSE. The test for an empty cdb has to come first, since cdb[0] would
        // not exist.
        if (!cdb.empty() && cdb[0] != 0x03) {
            std::lock_guard lock(m_mutex);
            m_sent.push_back({{cdb.begin(), cdb.end()}, {dataOut.begin(), dataOut.end()}});
        }
    }
    void KeepIfImage(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> data)
    {
        // A ten-byte READ with data type 0x00. Reads of other types, such as 0x84 for event
        // records, use the same opcode and are skipped.
        if (m_keepImageData && cdb.size() == 10 && cdb[0] == 0x28 && cdb[2] == 0x00) {
            std::lock_guard lock(m_mutex);
            m_imageData.insert(m_imageData.end(), data.begin(), data.end());
        }
    }

    vscanner::IScsiTarget& m_inner;
    mutable std::mutex m_mutex;
    std::vector<WireCommand> m_sent;
    // Atomic because it is read before the mutex is taken.
    std::atomic<bool> m_keepImageData{false};
    std::vector<std::uint8_t> m_imageData;
};

template <class Scanner>
struct VirtualScannerRig {
    explicit VirtualScannerRig(const vscanner::ScannerConfig& config = {})
        : device(std::make_unique<vscanner::CVirtualScanner>(config, &clock)), target(*device)
    {
        const vscanner::DeviceIdentity id = device->Identity();
        // The driver presents the device's own identity, the same source from which StillImageName
        // builds the name to connect to.
        driver = std::make_shared<vscanner::CVirtualStiDriver>(
            target, vscanner::CVirtualStiDriver::Identity{id.friendlyName, id.product, id.usbVendorId, id.usbProductId},
            [d = device.get()] { return d->IsPresent(); });
        platform::sti::RegisterStiDriver(driver);
        platform::sg::SetSgSystem(&sg);
        scanner = std::make_unique<Scanner>();
    }
    ~VirtualScannerRig()
    {
        // The scanner goes first, while the driver and the SCSI-generic system it may still use
        // are registered.
        scanner.reset();
        platform::sg::SetSgSystem(nullptr);
        platform::sti::UnregisterStiDriver(driver.get());
    }
    // The driver, the device and the global registration refer to members of this object, so a
    // copy would point into the original.
    VirtualScannerRig(const VirtualScannerRig&) = delete;
    VirtualScannerRig& operator=(const VirtualScannerRig&) = delete;

    std::string StillImageName() const { return "STI\\" + device->Identity().friendlyName; }
    bool Connect() { return scanner->ConnectByName(StillImageName()); }

    testsupport::ScopedRuntimeDir runtime; // the still-image device lock files
    // Declaration order matters here: the device takes the clock's address and the recorder a
    // reference to the device, so they are built in this order and destroyed in reverse.
    platform::VirtualClock clock;
    std::unique_ptr<vscanner::CVirtualScanner> device;
    CRecordingTarget target;
    std::shared_ptr<vscanner::CVirtualStiDriver> driver;
    linktest::FakeSgSystem sg;
    std::unique_ptr<Scanner> scanner;
};
