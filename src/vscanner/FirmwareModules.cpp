/*
 * Builds the list of firmware modules for a model and formats one entry at a time as a fixed
 * 24-byte block.
 */
#include "vscanner/FirmwareModules.h"

#include <algorithm>

namespace vscanner {

CFirmwareModules::CFirmwareModules(const ModelInfo& model) : m_model(model) {}

std::vector<CFirmwareModules::Module> CFirmwareModules::List(const std::string& mainRevision) const
{
    std::vector<Module> list{{"MAIN", mainRevision}, {"IMAGE PROC", "1.20"}, {"MECHA CTRL", "2.03"}};
    if (m_model.hasUltrasonicSensor) {
        // Inserted before USB, so USB has index 4 on models with the sensor and 3 on the others.
        list.push_back({"DFD SUB", "1.05"});
    }
    list.push_back({"USB", "3.10"});
    return list;
}

std::vector<std::uint8_t> CFirmwareModules::Block(std::uint32_t index, const std::string& mainRevision) const
{
    std::vector<std::uint8_t> b(24, 0);
    const auto list = List(mainRevision);
    if (index >= list.size()) {
        return b;
    }
    // Padding starts only after the index check, so the end-of-list block stays all zeros. Names
    // and versions are cut at 16 and 8 bytes, with no terminator.
    std::fill(b.begin(), b.end(), static_cast<std::uint8_t>(' '));
    const Module& m = list[index];
    std::copy_n(m.name.begin(), std::min<std::size_t>(m.name.size(), 16), b.begin());
    std::copy_n(m.version.begin(), std::min<std::size_t>(m.version.size(), 8), b.begin() + 16);
    return b;
}

} // namespace vscanner
