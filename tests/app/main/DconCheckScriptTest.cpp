// The Dcon check opened from the main dialog, headless on a virtual scanner, driven by the
// script tests/app/scripts/dcon-check.txt. (An unplugged scanner is the service tests'
// business: a script's virtual time runs ahead of the poll's reads.)
#include "app/main/ToolRig.h"

#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

using apptest::CToolRig;

namespace {

TEST(DconCheckScript, MotorsAndLedsReachTheScannerAndTheMonitorsOpenFromIt)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    auto& scanner = rig.Attach("QF-M845");
    const auto o = rig.Run(CToolRig::Script("dcon-check.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(o.out,
              // Main motor at the third speed, feed motor at the first, both gray and forward;
              // front red lit.
              "mechanism main running speed=300 reverse=0 colour=0\n"
              "mechanism pickup running speed=100 reverse=0 colour=0\n"
              "mechanism flatbed stopped\n"
              "mechanism leds 40h\n"
              // The running feed motor took the colour profile at once; the main one stopped;
              // back red lit too.
              "mechanism main stopped\n"
              "mechanism pickup running speed=100 reverse=0 colour=1\n"
              "mechanism flatbed stopped\n"
              "mechanism leds 44h\n"
              // The dialog gone: everything stopped and dark.
              "mechanism main stopped\n"
              "mechanism pickup stopped\n"
              "mechanism flatbed stopped\n"
              "mechanism leds 00h\n");
    EXPECT_EQ(scanner.Device().GetMotorState(vscanner::HardwareUnit::PickupMotor).running, false);
}

} // namespace
