#pragma once

#include <memory>
#include <string>

namespace vscanner {
class CVirtualScanner;
}

// An in-process virtual scanner attached for this run (the --virtual-scanner option or
// its environment variable): offered to the still-image layer while the object lives, and
// its departures and arrivals are passed on as device notifications whose path carries its
// VID_xxxx and PID_xxxx. Attaching raises an arrival and the end of the object a removal,
// as plugging and unplugging a scanner would. The tool attaches one only when told to.
//
// After a restart the virtual scanner re-appears when someone looks at it at or after its
// time; the attachment looks at that time on the process clock, so a window waiting for the
// arrival hears of it as it would of a real device (also on a virtual clock).
//
// Destroy it while the process clock it was made under is still installed, and after the
// scanner's transports are closed (a still-image context lists the devices present when it
// was made).
class CVirtualScannerAttachment {
public:
    // Null for an unknown model name.
    static std::unique_ptr<CVirtualScannerAttachment> Attach(const std::string& model);
    virtual ~CVirtualScannerAttachment() = default;

    virtual std::string Model() const = 0;
    // The device itself, for demonstrations and tests (faults, keys, paper).
    virtual vscanner::CVirtualScanner& Device() = 0;
    // The device-interface path its notifications carry.
    virtual std::string DevicePath() const = 0;
};
