#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::devwatch {

// Interface class of imaging devices; arrival records carry it as the tool expects.
inline constexpr const char* kImageClassGuid = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// "VID_1A2B" / "PID_3C4D": the tokens the tool searches a device path for (upper-case hex,
// four digits).
std::string UsbIdToken(const char* prefix, std::uint16_t id);

// A device-interface path naming vendor and product the way the tool's checks read them:
// \\?\USB#VID_1A2B&PID_3C4D#<instance>#{6BDD1FC6-...}. '#' and '\' in the instance (a serial
// number, a bus position, a socket name) become '_' so the path keeps its four fields.
std::string UsbDeviceInterfacePath(std::uint16_t vendorId, std::uint16_t productId,
                                   const std::string& instance);

// Vendor and product from the kernel's PRODUCT value of a USB device ("1a2b/3c4d/100",
// hex without padding). Empty when it does not have that form or an id exceeds 16 bits.
struct UsbIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};
std::optional<UsbIds> ParseUsbProduct(const std::string& product);

} // namespace platform::devwatch
