#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vscanner {
class CVirtualScanner;
}

// The script line "host vscanner <control>": one scenario control for the attached virtual
// scanner. Nullopt when the host words are not a "vscanner" line (the caller may have others);
// otherwise empty when the control was carried out, or why it was not (also when no scanner
// is attached: device is null).
std::optional<std::string> RunVirtualScannerHostCommand(vscanner::CVirtualScanner* device,
                                                        const std::vector<std::string>& args);
