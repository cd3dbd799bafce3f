/*
 * Keeps the process-wide list of drivers, and finds and opens devices through it. One mutex guards
 * the list, while each CStillImage works on the copy it got at creation, so later registrations
 * and removals do not reach it. Device names are looked up by listing afresh on each call, and a
 * created device owns its connection.
 */
#include "platform/sti/StillImage.h"

#include "platform/sti/SocketStiDriver.h"

#include <algorithm>
#include <mutex>

namespace platform::sti {

namespace {
std::mutex g_registryMutex;
std::vector<std::shared_ptr<IStiDriver>>& Registry()
{
    // Built on first use, so a driver registered during static initialisation still finds the list
    // ready, with the socket driver in front. Callers hold g_registryMutex.
    static std::vector<std::shared_ptr<IStiDriver>> drivers{std::make_shared<CSocketStiDriver>()};
    return drivers;
}
} // namespace

void RegisterStiDriver(std::shared_ptr<IStiDriver> driver)
{
    std::lock_guard lk(g_registryMutex);
    Registry().push_back(std::move(driver));
}

void UnregisterStiDriver(const IStiDriver* driver)
{
    std::lock_guard lk(g_registryMutex);
    auto& r = Registry();
    r.erase(std::remove_if(r.begin(), r.end(), [driver](const auto& d) { return d.get() == driver; }), r.end());
}

std::vector<std::shared_ptr<IStiDriver>> RegisteredStiDrivers()
{
    std::lock_guard lk(g_registryMutex);
    // The copy shares ownership: an unregistered driver lives on while a CStillImage still holds
    // it.
    return Registry();
}

void ResetStiDrivers()
{
    std::lock_guard lk(g_registryMutex);
    Registry().assign(1, std::make_shared<CSocketStiDriver>());
}

StiResult CStillImage::Create(std::unique_ptr<CStillImage>& out)
{
    out.reset(new CStillImage(RegisteredStiDrivers()));
    return StiResult::Ok;
}

StiResult CStillImage::GetDeviceList(std::vector<StiDeviceInfo>& out)
{
    out.clear();
    for (const auto& driver : m_drivers) {
        const StiResult r = driver->ListDevices(out);
        // The first failing driver ends the listing; out then keeps what was appended so far.
        if (r != StiResult::Ok)
            return r;
    }
    return StiResult::Ok;
}

StiResult CStillImage::GetDeviceInfo(const std::string& internalName, StiDeviceInfo& out)
{
    std::vector<StiDeviceInfo> list;
    const StiResult r = GetDeviceList(list);
    if (r != StiResult::Ok)
        return r;
    for (auto& info : list) {
        if (info.internalName == internalName) {
            out = std::move(info);
            return StiResult::Ok;
        }
    }
    return StiResult::NoDevice;
}

StiResult CStillImage::CreateDevice(const std::string& internalName, std::uint32_t mode,
                                    std::unique_ptr<CStiDevice>& out)
{
    if (mode != kStiModeStatusAndData)
        return StiResult::Unsupported;
    for (const auto& driver : m_drivers) {
        std::vector<StiDeviceInfo> list;
        // A driver that cannot list is passed over here, so a device of another driver can still
        // be opened.
        if (driver->ListDevices(list) != StiResult::Ok)
            continue;
        for (auto& info : list) {
            if (info.internalName != internalName)
                continue;
            std::unique_ptr<IStiDriverConnection> connection;
            // The name has been found, so a failed connect is the final answer and later drivers
            // are not asked.
            const StiResult r = driver->Connect(internalName, connection);
            if (r != StiResult::Ok)
                return r;
            out = std::make_unique<CStiDevice>(std::move(info), std::move(connection));
            return StiResult::Ok;
        }
    }
    return StiResult::NoDevice;
}

} // namespace platform::sti
