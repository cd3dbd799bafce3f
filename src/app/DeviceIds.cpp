/*
 * Turns the installation's USB id lists into the vendor and product sets that arrivals are checked
 * against. Loading starts from the built-in defaults and replaces a set only when the profile has
 * an entry for it that parses. The parser reports unreadable text and an empty list differently,
 * and the loader relies on that difference.
 */
#include "app/DeviceIds.h"

#include "app/base/Log.h"
#include "platform/HexText.h"
#include "platform/Profile.h"

#include <optional>
#include <string_view>

namespace {

const std::vector<std::uint16_t> kDefaultVendorIds = {0x35CA};
const std::vector<std::uint16_t> kDefaultProductIds = {0x0741, 0x0701, 0x0845, 0x0850, 0x0840};

bool IsSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

} // namespace

std::optional<std::vector<std::uint16_t>> ParseUsbIdList(const std::string& text)
{
    // "35CA, 0x0741" gives {0x35CA, 0x0741}. Runs of separators count as one, so "" and ", ," give
    // an empty list rather than nullopt. One unreadable part discards the whole list.
    std::vector<std::uint16_t> ids;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        const std::optional<std::uint32_t> value =
            platform::ParseHexWithPrefix(std::string_view(text).substr(i, end - i), 4);
        i = end;
        if (!value)
            return std::nullopt;
        ids.push_back(static_cast<std::uint16_t>(*value));
    }
    return ids;
}

InstallationDeviceIds LoadInstallationDeviceIds(const platform::CMachineProfile& profile)
{
    InstallationDeviceIds ids{kDefaultVendorIds, kDefaultProductIds};
    // HasEntry is asked first because GetString's "" fallback would make a missing entry look like
    // an empty one.
    if (profile.HasEntry(kDeviceIdsSection, kVendorIdsEntry)) {
        const std::string text = profile.GetString(kDeviceIdsSection, kVendorIdsEntry, "");
        const auto vendors = ParseUsbIdList(text);
        if (vendors && !vendors->empty())
            ids.vendorIds = *vendors;
        else
            LogPrintf("%s is not a list of USB vendor ids: \"%s\"; using the default\n", kVendorIdsEntry,
                      text.c_str());
    }
    if (profile.HasEntry(kDeviceIdsSection, kProductIdsEntry)) {
        const std::string text = profile.GetString(kDeviceIdsSection, kProductIdsEntry, "");
        const auto products = ParseUsbIdList(text);
        if (!products)
            LogPrintf("%s is not a list of USB product ids: \"%s\"; using the default\n", kProductIdsEntry,
                      text.c_str());
        else if (products->empty())
            ids.productIds = std::nullopt;
        else
            ids.productIds = *products;
    }
    return ids;
}

InstallationDeviceIds LoadInstallationDeviceIds()
{
    return LoadInstallationDeviceIds(platform::CMachineProfile(platform::CMachineProfile::DefaultFile()));
}
