/*
 * Holds a modal wait until an accepted scanner is found. Arrivals come from the relay as messages;
 * OnMessage takes the notification and OnDeviceChange filters it by the ids in the device path. A
 * match posts kMsgCheckPresence, and CheckPresence then asks the scanner object and ends the
 * dialog. The relay runs from OnInitDialog to OnDestroy.
 */
#include "app/FactoryWaitDeviceDlg.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "app/DeviceIds.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "platform/devwatch/DevicePath.h"
#include "ui/Localise.h"

#include <algorithm>
#include <cctype>

namespace {

// The unsigned char parameter matters: toupper is undefined for negative values, which a plain
// char above 127 could give.
std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

CFactoryWaitDeviceDlg::CFactoryWaitDeviceDlg(std::vector<std::string> names,
                                             std::optional<std::vector<std::uint16_t>> productIds,
                                             ui::CDialog* parent)
    : ui::CDialog(kTemplateId, parent), m_names(std::move(names)), m_productIds(std::move(productIds)),
      m_vendorIds(LoadInstallationDeviceIds().vendorIds)
{
}

bool CFactoryWaitDeviceDlg::OnInitDialog()
{
    m_relay.Start(*this);
    ui::LocaliseDialog(*this);
    return true;
}

void CFactoryWaitDeviceDlg::OnDestroy()
{
    m_relay.Stop();
}

ui::LResult CFactoryWaitDeviceDlg::OnMessage(unsigned msg, ui::WParam, ui::LParam)
{
    if (msg == CDeviceChangeRelay::kMsgDeviceChange) {
        // The message itself carries no data, and Take may come back empty; then there is nothing
        // to handle.
        if (auto n = m_relay.Take())
            OnDeviceChange(*n);
    } else if (msg == kMsgCheckPresence) {
        CheckPresence();
    }
    return 0;
}

void CFactoryWaitDeviceDlg::OnDeviceChange(const platform::devwatch::DeviceNotification& n)
{
    using namespace platform::devwatch;
    if (n.event != kDeviceArrival || n.deviceType != kDeviceTypeInterface)
        return;
    LogPrintf("%s\n", n.path.c_str());
    // Without a product list the vendor is not examined either.
    if (!m_productIds) {
        PostMessage(kMsgCheckPresence);
        return;
    }
    const std::string path = Upper(n.path);
    const bool maker = std::any_of(m_vendorIds.begin(), m_vendorIds.end(), [&](std::uint16_t vid) {
        return path.find(UsbIdToken("VID", vid)) != std::string::npos;
    });
    if (!maker)
        return;
    LogPrintf("Vendor is Norvane\n");
    for (std::uint16_t pid : *m_productIds) {
        if (path.find(UsbIdToken("PID", pid)) != std::string::npos) {
            LogPrintf("A known device may be connected.\n");
            PostMessage(kMsgCheckPresence);
            // One arrival posts at most one check, even if several listed ids match.
            return;
        }
    }
}

void CFactoryWaitDeviceDlg::CheckPresence()
{
    CScannerKorvo* scanner = GetAppScanner();
    if (!scanner)
        return;
    bool present = false;
    const bool ok =
        IgnoreCmdError("looking for the next scanner", [&] { present = scanner->IsAnyDevicePresent(m_names); });
    // A command error counts as not present: the dialog stays open and a later arrival tries
    // again.
    if (present && ok)
        EndDialog(ui::IDOK);
}
