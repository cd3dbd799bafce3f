#pragma once

#include "vscanner/ModelInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vscanner {

// The firmware modules the scanner reports (FFh CFh, module number in bytes 4-5): 16 bytes
// name and 8 bytes version, space padded; past the last module a block of zeros (byte sum 0)
// ends the list. "MAIN" carries the running main revision, so a new image shows after a load.
class CFirmwareModules {
public:
    struct Module {
        std::string name;
        std::string version;
    };

    explicit CFirmwareModules(const ModelInfo& model);

    std::vector<Module> List(const std::string& mainRevision) const;
    std::vector<std::uint8_t> Block(std::uint32_t index, const std::string& mainRevision) const;

private:
    const ModelInfo& m_model;
};

} // namespace vscanner
