#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The USB identifiers the factory wait checks arrivals against: the maker's vendor ids and
// the product ids of the supported models. They are values of the installation (the
// machine-wide profile), with the family's own identifiers as defaults.
struct InstallationDeviceIds {
    std::vector<std::uint16_t> vendorIds;
    // nullopt when the installation sets an empty list: every arrival is then checked.
    std::optional<std::vector<std::uint16_t>> productIds;
};

InstallationDeviceIds LoadInstallationDeviceIds();
