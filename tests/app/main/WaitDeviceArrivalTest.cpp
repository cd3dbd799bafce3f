/*
 * Runs the modal wait for a restarting scanner on a simulated clock and checks when it ends, what
 * it returns and whether the transport is open afterwards. Each test queues its steps on the
 * driver before DoModal, because DoModal returns only once the dialog has ended; the steps then
 * move time with Pass and press keys or buttons from inside. Three timings are pinned: a reconnect
 * 4 s after an arrival, a try at 12 s without one, and giving up at 60 s.
 */
#include "PresenceRig.h"

#include "app/ScannerNames.h"
#include "presence/WaitDeviceArrival.h"
#include "app/base/LocText.h"
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDevice.h"

namespace {

using WaitDeviceArrival = PresenceRig;
using namespace std::chrono_literals;

// Starts each test with a scanner attached and its transport open; a failed connect in SetUp is
// fatal, so the test body does not run.
class WaitDeviceArrivalOnline : public PresenceRig {
protected:
    void SetUp() override
    {
        Attach("QF-7410A");
        ASSERT_TRUE(scanner.ConnectByName(AcceptedScannerNames(kRoleService)));
    }
    bool TransportOpen() { return scanner.GetStillImageTransport().IsOpen(); }

    // Answers the "did not come back" box, which must be on top now.
    void AnswerNotBack()
    {
        const std::string text = LocalText(CWaitDeviceArrival::kNotBackText);
        EXPECT_EQ(ui::automation::Answer(ui::IDOK, &text), "");
    }
};

TEST_F(WaitDeviceArrivalOnline, ReconnectsFourSecondsAfterTheArrival)
{
    CWaitDeviceArrival wait;
    driver.Then([&] {
        EXPECT_EQ(wait.GetDlgItemText(CWaitDeviceArrival::kTextId).rfind("<Attention>\nDo not turn off", 0), 0u);
        EXPECT_FALSE(TransportOpen());
        EXPECT_FALSE(attached->Device().IsPresent()); // it restarts
        Pass(3000ms);                                  // it is back: the arrival is heard
        // The reconnect is due at 3000 + 4000 = 7000 ms; at 6999 the dialog must still be up with
        // the transport closed.
        Pass(3999ms);
        EXPECT_FALSE(wait.Ended());
        EXPECT_FALSE(TransportOpen());
        Pass(1ms);
        EXPECT_TRUE(wait.Ended());
    });
    EXPECT_EQ(wait.DoModal(), ui::IDOK);
    EXPECT_EQ(Elapsed(), 7000);
    EXPECT_TRUE(TransportOpen());
    scanner.TestUnitReady();
    EXPECT_TRUE(Wm().Failures().empty());
}

TEST_F(WaitDeviceArrival, ReconnectsAfterTwelveSecondsWhenNoArrivalIsHeard)
{
    struct Case {
        const char* what;
        bool notifications; // the device's arrivals are passed on
        bool resetFails;    // so it never leaves
    } cases[] = {
        {"device back, but nobody tells", false, false},
        {"reset refused, device never left", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the branch so that the device made without Attach lives to the end of
        // the loop body, past the dialog and CloseTransports.
        std::unique_ptr<vscanner::CVirtualStiDevice> silent;
        vscanner::CVirtualScanner* device;
        if (c.notifications) {
            Attach("QF-7410A");
            device = &attached->Device();
        } else {
            silent = vscanner::CVirtualStiDevice::ForModel("QF-7410A");
            device = &silent->Scanner();
        }
        // Set before the dialog runs, since the reset comes from inside DoModal; with it refused
        // the device never leaves, so no arrival can start the shorter wait.
        if (c.resetFails)
            device->FailOpcode(0xFF, 0xC7, vscanner::sense::kInvalidCdbField);
        ASSERT_TRUE(scanner.ConnectByName(AcceptedScannerNames(kRoleService)));
        // The clock runs on from one case to the next, so the 12000 ms are measured from here.
        const long long start = Elapsed();

        CWaitDeviceArrival wait;
        wait.SetText("Restarting the scanner");
        driver.Then([&] {
            EXPECT_EQ(wait.GetDlgItemText(CWaitDeviceArrival::kTextId), "Restarting the scanner");
            EXPECT_FALSE(scanner.GetStillImageTransport().IsOpen());
            Pass(11999ms);
            EXPECT_FALSE(wait.Ended());
            Pass(1ms);
        });
        EXPECT_EQ(wait.DoModal(), ui::IDOK);
        EXPECT_EQ(Elapsed() - start, 12000);
        EXPECT_TRUE(scanner.GetStillImageTransport().IsOpen());
        CloseTransports();
        attached.reset();
        EXPECT_TRUE(Wm().Failures().empty());
    }
}

TEST_F(WaitDeviceArrivalOnline, GivesUpAtTheLimitWithTheTransportClosed)
{
    attached->Device().SetNoReturnAfterReset(true);
    CWaitDeviceArrival wait;
    driver
        .Then([&] {
            Pass(58000ms); // the try at 12 s found nothing
            EXPECT_FALSE(wait.Ended());
            // Another device's arrival brings a try at 62 s; the limit comes first.
            platform::devwatch::NotifyDeviceArrival(platform::devwatch::UsbDeviceInterfacePath(0x04A9, 0x1234, "1"));
            // 58000 + 1999 = 59999, the last moment without the box; the arrival just announced
            // must not push the limit back.
            Pass(1999ms);
            EXPECT_EQ(TopMessageBox(), nullptr);
            Pass(1ms); // the box opens here
        })
        .Then([&] {
            EXPECT_EQ(Elapsed(), 60000);
            EXPECT_FALSE(TransportOpen());
            AnswerNotBack();
        });
    EXPECT_EQ(wait.DoModal(), ui::IDCANCEL);
    EXPECT_EQ(driver.Left(), 0u);
    EXPECT_FALSE(TransportOpen());
    EXPECT_TRUE(Wm().Failures().empty());
}

TEST_F(WaitDeviceArrivalOnline, CancelLeavesTheTransportClosed)
{
    CWaitDeviceArrival wait;
    driver
        .Then([&] {
            Pass(1000ms);
            // Escape, Enter and a close request must all leave the wait running; the Cancel button
            // ends it, and leads to the same box as the time limit.
            ui::automation::PressKey(ui::Key::Escape);
            ui::automation::PressKey(ui::Key::Enter);
            wait.InputClose();
            EXPECT_FALSE(wait.Ended());
            EXPECT_EQ(ui::automation::Click("Cancel"), "");
        })
        .Then([&] { AnswerNotBack(); });
    EXPECT_EQ(wait.DoModal(), ui::IDCANCEL);
    EXPECT_EQ(driver.Left(), 0u);
    // The scanner comes back afterwards; nothing reconnects it.
    Pass(20000ms);
    EXPECT_TRUE(attached->Device().IsPresent());
    EXPECT_FALSE(TransportOpen());
    EXPECT_TRUE(Wm().Failures().empty());
}

} // namespace
