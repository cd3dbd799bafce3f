/*
 * Lists the accepted device names and derives a model name, and from that a claim name, by plain
 * text rules. The listed names repeat the prefix literally, so a changed prefix must be changed in
 * both places.
 */
#include "app/ScannerNames.h"

namespace {

constexpr const char* kDevicePrefix = "STI\\NORVANE ";

} // namespace

std::vector<std::string> AcceptedScannerNames(UserRole role)
{
    std::vector<std::string> names = {"STI\\NORVANE QF-7010A USB", "STI\\NORVANE QF-7410A USB"};
    if (role == kRoleAdmin)
        names.push_back("STI\\NORVANE QF-8010A USB");
    for (const char* n : {"STI\\NORVANE QF-M845 USB", "STI\\NORVANE QF-M850 USB",
                          "STI\\NORVANE QF-M840 USB"})
        names.push_back(n);
    return names;
}

std::string ModelNameOfDevice(const std::string& deviceName)
{
    const std::string prefix = kDevicePrefix;
    if (deviceName.rfind(prefix, 0) != 0)
        return {};
    // "STI\NORVANE QF-7010A USB" gives "QF-7010A", which fills all 8 characters; a name that ends
    // right after the prefix gives an empty text.
    std::string model = deviceName.substr(prefix.size(), 8);
    const auto first = model.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = model.find_last_not_of(' ');
    return model.substr(first, last - first + 1);
}

std::string ScannerClaimName(const std::string& modelName)
{
    return "ZAM_MUTEX_" + modelName + "-Norvane " + modelName;
}
