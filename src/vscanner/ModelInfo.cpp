/*
 * Looks up the fixed facts of the scanner models, by model or by name, with a linear search of one
 * constant table.
 */
#include "vscanner/ModelInfo.h"

#include <array>
#include <stdexcept>

namespace vscanner {

namespace {

// The row count must match the array size: a missing row would leave a null name, which the
// comparison in ModelFromName cannot take.
constexpr std::array<ModelInfo, 6> kModels{{
    {Model::QF7410A, "QF-7410A", 0x0741, true, false, 3, false},
    {Model::QF7010A, "QF-7010A", 0x0701, true, false, 3, false},
    {Model::QFM845, "QF-M845", 0x0845, true, true, 1, false},
    {Model::QFM850, "QF-M850", 0x0850, true, false, 3, true},
    {Model::QFM840, "QF-M840", 0x0840, false, false, 3, true},
    {Model::QF8010A, "QF-8010A", 0x0801, true, false, 3, false},
}};

} // namespace

const ModelInfo& GetModelInfo(Model model)
{
    for (const auto& m : kModels) {
        if (m.model == model) {
            return m;
        }
    }
    throw std::invalid_argument("unknown scanner model");
}

// The match is exact, so padded names must be trimmed first.
std::optional<Model> ModelFromName(std::string_view name)
{
    for (const auto& m : kModels) {
        if (name == m.name) {
            return m.model;
        }
    }
    return std::nullopt;
}

std::string FriendlyName(Model model) { return std::string("NORVANE ") + GetModelInfo(model).name + " USB"; }

} // namespace vscanner
