/*
 * Checks when the factory wait dialog ends by itself, feeding it device notifications and virtual
 * scanners. DoModal blocks, so the stimulus is queued beforehand as steps that run once the dialog
 * is waiting. An arrival counts if its vendor and product are accepted and a scanner then answers;
 * otherwise the dialog stays open until End is clicked. The step count left afterwards tells the
 * two endings apart.
 */
#include "PresenceRig.h"

#include "app/FactoryWaitDeviceDlg.h"
#include "app/ScannerNames.h"
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"

#include <thread>

namespace {

using FactoryWait = PresenceRig;
using platform::devwatch::UsbDeviceInterfacePath;

const std::vector<std::uint16_t> kProducts = {0x0741, 0x0701, 0x0845, 0x0850, 0x0840};

TEST_F(FactoryWait, ArrivalsOfKnownDevicesTriggerThePresenceCheck)
{
    struct Case {
        const char* what;
        // Without a list the path is not filtered at all: even vendor 0x04A9, absent from
        // SetVendorIds, ends the wait.
        std::optional<std::vector<std::uint16_t>> products;
        bool scannerAttached;
        bool arrival; // false: a removal
        std::string path;
        bool ends;
    } cases[] = {
        {"another vendor", kProducts, true, true, UsbDeviceInterfacePath(0x04A9, 0x0741, "1"), false},
        {"the maker, unlisted product", kProducts, true, true, UsbDeviceInterfacePath(0x35CA, 0x0801, "1"), false},
        {"the maker, listed product", kProducts, true, true, UsbDeviceInterfacePath(0x35CA, 0x0845, "1"), true},
        {"compared in upper case", kProducts, true, true, "\\\\?\\usb#vid_35ca&pid_0850#1#{x}", true},
        {"a removal", kProducts, true, false, UsbDeviceInterfacePath(0x35CA, 0x0845, "1"), false},
        {"no list: any arrival", std::nullopt, true, true, UsbDeviceInterfacePath(0x04A9, 0x1234, "1"), true},
        {"known device but no scanner answers", kProducts, false, true, UsbDeviceInterfacePath(0x35CA, 0x0741, "1"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.scannerAttached)
            Attach("QF-7410A");
        CFactoryWaitDeviceDlg wait(AcceptedScannerNames(kRoleFactory), c.products);
        // The matching vendor stands second, so a lookup that stopped at the first id would fail
        // the listed cases.
        wait.SetVendorIds({0x1111, 0x35CA});
        StepDriver steps;
        steps
            .Then([&] {
                EXPECT_EQ(wait.Caption(), "Factory Mode");
                EXPECT_EQ(wait.Font().pointSize, 14);
                // Sources raise notifications on their own threads.
                std::thread source([&] {
                    if (c.arrival)
                        platform::devwatch::NotifyDeviceArrival(c.path);
                    else
                        platform::devwatch::NotifyDeviceRemoval(c.path);
                });
                source.join();
            })
            .Then([&] { EXPECT_EQ(ui::automation::Click("End"), ""); });
        EXPECT_EQ(wait.DoModal(), c.ends ? ui::IDOK : ui::IDCANCEL);
        // A wait ended by the arrival never reaches the End click, so that one step remains;
        // otherwise both steps have run.
        EXPECT_EQ(steps.Left(), c.ends ? 1u : 0u);
        CloseTransports();
        // Dropped in each round, or the last case would find the scanner of the case before.
        attached.reset();
        EXPECT_TRUE(Wm().Failures().empty());
    }
}

TEST_F(FactoryWait, ScannerPluggedInWhileWaitingEndsIt)
{
    CFactoryWaitDeviceDlg wait(AcceptedScannerNames(kRoleFactory), kProducts);
    wait.SetVendorIds({0x35CA});
    // No End click follows, so the test returns only if plugging in ends the wait.
    driver.Then([&] { Attach("QF-M840"); });
    EXPECT_EQ(wait.DoModal(), ui::IDOK);
    EXPECT_EQ(driver.Left(), 0u);
    EXPECT_TRUE(Wm().Failures().empty());
}

} // namespace
