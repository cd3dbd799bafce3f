/*
 * Builds the device-interface paths that notifications carry and reads vendor and product back
 * from the kernel's text, without keeping any state.
 */
#include "platform/devwatch/DevicePath.h"

#include "platform/HexText.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <cstdio>

namespace platform::devwatch {

std::string UsbIdToken(const char* prefix, std::uint16_t id)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s_%04X", prefix, static_cast<unsigned>(id));
    return buf;
}

std::string UsbDeviceInterfacePath(std::uint16_t vendorId, std::uint16_t productId,
                                   const std::string& instance)
{
    std::string inst = instance;
    for (char& c : inst)
        if (c == '#' || c == '\\')
            c = '_';
    return "\\\\?\\USB#" + UsbIdToken("VID", vendorId) + "&" + UsbIdToken("PID", productId) + "#" +
           inst + "#" + kImageClassGuid;
}

namespace {

// One field of hex digits, 1 to 4 of them, ending at end or at '/'.
bool ParseHexField(const std::string& s, std::size_t& pos, std::uint16_t& out)
{
    // Without a further '/', find gives npos and min turns that into the string's end. In
    // "1a2b/3c4d/100" the first field ends at 4, the second runs from 5 to 9. pos moves only on
    // success.
    const std::size_t end = std::min(s.find('/', pos), s.size());
    const std::optional<std::uint32_t> value = ParseHex(std::string_view(s).substr(pos, end - pos), 4);
    if (!value)
        return false;
    pos = end;
    out = static_cast<std::uint16_t>(*value);
    return true;
}

} // namespace

std::optional<UsbIds> ParseUsbProduct(const std::string& product)
{
    UsbIds ids;
    std::size_t pos = 0;
    // A field that reaches the end of the text is refused, so both slashes must be present:
    // "1a2b/3c4d" fails at the second check.
    if (!ParseHexField(product, pos, ids.vendorId) || pos >= product.size())
        return std::nullopt;
    ++pos; // '/'
    if (!ParseHexField(product, pos, ids.productId) || pos >= product.size())
        return std::nullopt;
    return ids; // the device release that follows is not needed
}

} // namespace platform::devwatch
