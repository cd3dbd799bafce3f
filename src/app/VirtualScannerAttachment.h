#pragma once

#include <memory>
#include <string>

// An in-process virtual scanner attached for this run (the --virtual-scanner option or
// its environment variable): offered to the still-image layer while the object lives, and
// its departures and arrivals are passed on as device notifications whose path carries its
// VID_xxxx and PID_xxxx. The tool attaches one only when told to.
class CVirtualScannerAttachment {
public:
    // Null for an unknown model name.
    static std::unique_ptr<CVirtualScannerAttachment> Attach(const std::string& model);
    virtual ~CVirtualScannerAttachment() = default;

    virtual std::string Model() const = 0;
};
