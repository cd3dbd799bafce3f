/*
 * Runs the scanner search of CConfig with a scanner attached beforehand, attached while the dialog
 * is up, or not at all. A step queued on the driver acts on the dialog while SearchScanner is
 * still running, so it has to be queued before that call. The search returns true once a scanner
 * is connected and false when the dialog is closed.
 */
#include "PresenceRig.h"

#include "app/Config.h"
#include "app/ScannerNames.h"

namespace {

using DeviceSearch = PresenceRig;

TEST_F(DeviceSearch, AttachedScannerIsConnectedWithoutADialog)
{
    Attach("QF-M850");
    CConfig search;
    search.Names() = AcceptedScannerNames(kRoleService);
    // No steps: a dialog would find nothing to answer it and fail the run.
    EXPECT_TRUE(search.SearchScanner());
    EXPECT_EQ(scanner.GetDeviceName(), "STI\\NORVANE QF-M850 USB");
    EXPECT_TRUE(scanner.GetStillImageTransport().IsOpen());
    EXPECT_TRUE(Wm().Failures().empty());
}

TEST_F(DeviceSearch, RescanFindsAScannerAttachedMeanwhile)
{
    CConfig search;
    search.Names() = AcceptedScannerNames(kRoleService);
    int shown = 0;
    // A failed ASSERT in here leaves only this lambda; the step that called it still goes on to
    // its click.
    auto expectDialog = [&] {
        ++shown;
        ASSERT_EQ(Wm().ActiveDialog(), &search);
        EXPECT_EQ(search.Caption(), "Config");
        EXPECT_NE(ui::automation::Find("No Devices Found.").ctl, nullptr);
    };
    driver
        .Then([&] {
            expectDialog();
            EXPECT_EQ(ui::automation::Click("Rescan"), ""); // still nothing there
        })
        .Then([&] {
            expectDialog();
            Attach("QF-M845");
            EXPECT_EQ(ui::automation::Click("Rescan"), "");
        });
    EXPECT_TRUE(search.SearchScanner());
    // Two showings mean that the first Rescan, with nothing attached, brought the user back to the
    // dialog.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(scanner.GetDeviceName(), "STI\\NORVANE QF-M845 USB");
    scanner.TestUnitReady(); // connected for real
    EXPECT_TRUE(Wm().Failures().empty());
}

TEST_F(DeviceSearch, ClosingTheDialogGivesUp)
{
    const std::function<void()> closings[] = {
        [] { ui::automation::Active()->InputClose(); },
        [] { EXPECT_EQ(ui::automation::PressKey(ui::Key::Escape), ""); },
    };
    for (const auto& close : closings) {
        CConfig search;
        search.Names() = AcceptedScannerNames(kRoleService);
        driver.Then(close);
        EXPECT_FALSE(search.SearchScanner());
        // No step left over proves that the dialog did open and was closed, rather than the search
        // failing at once.
        EXPECT_EQ(driver.Left(), 0u);
        EXPECT_TRUE(Wm().Failures().empty());
    }
}

} // namespace
