#pragma once

#include "platform/sti/StiDevice.h"
#include "platform/sti/StiDriver.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::sti {

// The still-image object: the device list of the registered drivers and device creation.
class CStillImage {
public:
    // Takes the drivers registered at this moment.
    static StiResult Create(std::unique_ptr<CStillImage>& out);

    StiResult GetDeviceList(std::vector<StiDeviceInfo>& out);
    StiResult GetDeviceInfo(const std::string& internalName, StiDeviceInfo& out);
    StiResult CreateDevice(const std::string& internalName, std::uint32_t mode, std::unique_ptr<CStiDevice>& out);

private:
    explicit CStillImage(std::vector<std::shared_ptr<IStiDriver>> drivers) : m_drivers(std::move(drivers)) {}
    std::vector<std::shared_ptr<IStiDriver>> m_drivers;
};

} // namespace platform::sti
