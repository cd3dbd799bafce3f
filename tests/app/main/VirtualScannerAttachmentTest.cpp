/*
 * Checks that a virtual scanner's comings and goings reach a registered device listener as
 * notifications stamped with the test clock. The listener records each one as sign, path and time,
 * and take() empties the record, so each comparison covers just the events since the last take().
 */
#include "PresenceRig.h"

#include "platform/devwatch/DeviceNotifier.h"
#include "vscanner/VirtualScanner.h"

#include <mutex>

namespace {

using VirtualScannerAttachment = PresenceRig;
using namespace std::chrono_literals;

TEST_F(VirtualScannerAttachment, PresenceChangesBecomeDeviceNotificationsOnTheClock)
{
    EXPECT_EQ(CVirtualScannerAttachment::Attach("QF-9999"), nullptr);

    std::mutex lock;
    std::vector<std::string> heard;
    platform::devwatch::CDeviceListenerRegistration listen([&](const platform::devwatch::DeviceNotification& n) {
        std::lock_guard lk(lock);
        heard.push_back(std::string(n.event == platform::devwatch::kDeviceArrival ? "+" : "-") + n.path + "@" +
                        std::to_string(Elapsed()));
    });
    auto take = [&] {
        std::lock_guard lk(lock);
        return std::exchange(heard, {});
    };

    Attach("QF-M845");
    EXPECT_EQ(attached->Model(), "QF-M845");
    const std::string path = attached->DevicePath();
    EXPECT_NE(path.find("VID_35CA&PID_0845"), std::string::npos) << path;
    EXPECT_EQ(take(), std::vector<std::string>{"+" + path + "@0"});

    ASSERT_TRUE(scanner.ConnectByName(std::string("STI\\NORVANE QF-M845 USB")));
    scanner.ResetScanner(); // away for 3 s
    EXPECT_EQ(take(), std::vector<std::string>{"-" + path + "@0"});
    Pass(2999ms);
    EXPECT_TRUE(take().empty());
    Pass(1ms); // nobody but the attachment looks at the device
    EXPECT_EQ(take(), std::vector<std::string>{"+" + path + "@3000"});

    // No time passes between the two calls, so both entries carry 3000 and their order in the list
    // is what shows the removal before the arrival.
    attached->Device().Unplug();
    attached->Device().Plug();
    EXPECT_EQ(take(), (std::vector<std::string>{"-" + path + "@3000", "+" + path + "@3000"}));

    // Destroying the attachment is itself heard as a removal, so the transports are closed first.
    CloseTransports();
    attached.reset();
    EXPECT_EQ(take(), std::vector<std::string>{"-" + path + "@3000"});
}

} // namespace
