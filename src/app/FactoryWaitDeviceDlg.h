#pragma once

#include "presence/DeviceChangeRelay.h"
#include "ui/Dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The factory role's wait for the next scanner (template 218): ends with IDOK once an
// accepted scanner is present, IDCANCEL on "&End". Device arrivals whose path names one of
// the maker's vendor ids and a listed product id trigger the presence check.
class CFactoryWaitDeviceDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 218;
    static constexpr unsigned kMsgCheckPresence = 0x8006;

    // productIds: nullopt when the installation gives no list (any arrival then checks).
    // The vendor ids are the installation's (LoadInstallationDeviceIds).
    CFactoryWaitDeviceDlg(std::vector<std::string> names, std::optional<std::vector<std::uint16_t>> productIds,
                          ui::CDialog* parent = nullptr);

    void SetVendorIds(std::vector<std::uint16_t> vendorIds) { m_vendorIds = std::move(vendorIds); }

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    ui::LResult OnMessage(unsigned msg, ui::WParam wParam, ui::LParam lParam) override;

private:
    void OnDeviceChange(const platform::devwatch::DeviceNotification& n);
    void CheckPresence();

    std::vector<std::string> m_names;
    std::optional<std::vector<std::uint16_t>> m_productIds;
    std::vector<std::uint16_t> m_vendorIds;
    CDeviceChangeRelay m_relay;
};
