#pragma once

#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <memory>
#include <string>

namespace vscanner {

// An in-process virtual scanner offered to the still-image layer for as long as the object
// lives. The tool makes one only when told to (its option, or the environment variable
// below naming the model); it never falls back to one by itself.
class CVirtualStiDevice {
public:
    // The environment variable that names the model of an in-process virtual scanner.
    static constexpr const char* kEnvironmentVariable = "KORVO_VIRTUAL_SCANNER";

    explicit CVirtualStiDevice(const ScannerConfig& config = {});
    ~CVirtualStiDevice();
    CVirtualStiDevice(const CVirtualStiDevice&) = delete;
    CVirtualStiDevice& operator=(const CVirtualStiDevice&) = delete;

    // A device of the named model ("QF-7410A", ...), set up as the demonstration unit;
    // null for an unknown name.
    static std::unique_ptr<CVirtualStiDevice> ForModel(const std::string& model);
    // The device the environment asks for; null when the variable is unset or unknown.
    static std::unique_ptr<CVirtualStiDevice> FromEnvironment();

    CVirtualScanner& Scanner() { return m_scanner; }
    CVirtualStiDriver& Driver() { return *m_driver; }

private:
    CVirtualScanner m_scanner;
    std::shared_ptr<CVirtualStiDriver> m_driver;
};

// The model of a name as the tool and the daemon take it; false when unknown.
bool ModelFromName(const std::string& name, Model& out);

} // namespace vscanner
