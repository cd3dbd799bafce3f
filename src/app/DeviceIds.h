#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class CMachineProfile;
}

// The USB identifiers the factory wait checks arrivals against: the maker's vendor ids and
// the product ids of the supported models. They are values of the installation, read from
// the machine-wide profile (platform::CMachineProfile::DefaultFile()):
//
//   [Norvane Electronics Inc.\Korvo-VarurezEziz]
//   VendorIds=35CA
//   ProductIds=0741,0701,0845,0850,0840
//
// Each is a list of 16-bit hexadecimal numbers (an optional "0x" before each), separated by
// commas or blanks. A missing entry gives the default above (the family's own identifiers,
// which the virtual scanner also uses). "ProductIds=" with nothing after it means no list:
// every arrival is then checked. A list that does not read, and an empty vendor list, are
// logged and give the default.
struct InstallationDeviceIds {
    std::vector<std::uint16_t> vendorIds;
    // nullopt when the installation sets an empty list: every arrival is then checked.
    std::optional<std::vector<std::uint16_t>> productIds;
};

inline constexpr const char* kDeviceIdsSection = "Norvane Electronics Inc.\\Korvo-VarurezEziz";
inline constexpr const char* kVendorIdsEntry = "VendorIds";
inline constexpr const char* kProductIdsEntry = "ProductIds";

InstallationDeviceIds LoadInstallationDeviceIds();
InstallationDeviceIds LoadInstallationDeviceIds(const platform::CMachineProfile& profile);

// One list as the profile holds it; nullopt when a part is not a 16-bit hexadecimal number.
std::optional<std::vector<std::uint16_t>> ParseUsbIdList(const std::string& text);
