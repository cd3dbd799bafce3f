/*
 * Checks the exact vendor commands that motors, switches and LEDs send, using a rig that records
 * what reaches the wire. The fixture makes the rig's scanner the application scanner, which the
 * components use without being handed it. Most cases sit in one table: each runs a small scene,
 * destructors included, and compares the commands recorded since it began. The later tests make
 * commands fail or take the scanner away, and look at the state left behind.
 */
#include "Scanner/AppScanner.h"
#include "Scanner/LED.h"
#include "Scanner/Motor.h"
#include "Scanner/ScannerKorvo.h"
#include "Scanner/Switch.h"
#include "VirtualScannerRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Rig = VirtualScannerRig<CScannerKorvo>;
using Bytes = std::vector<std::uint8_t>;

// One vendor command as the components send it: function, length byte and data.
struct Sent {
    std::uint8_t function;
    Bytes data;
    bool operator==(const Sent&) const = default;
};

// Lets the test framework print readable bytes when a comparison fails. The stream is put back to
// decimal at the end because std::hex stays in force.
std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    os << "FF " << std::hex << int(s.function) << ":";
    for (std::uint8_t b : s.data)
        os << " " << int(b);
    return os << std::dec;
}

class MechanismTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Connect());
        SetAppScanner(rig.scanner.get());
    }
    // Clears the global pointer while the rig still exists, so it never refers to a destroyed
    // scanner.
    void TearDown() override { SetAppScanner(nullptr); }

    std::vector<Sent> SentSince(std::size_t from) const
    {
        std::vector<Sent> out;
        const std::vector<WireCommand> sent = rig.target.Sent();
        // Skips commands recorded before the given index, such as those sent while connecting.
        for (std::size_t i = from; i < sent.size(); ++i) {
            const WireCommand& w = sent[i];
            EXPECT_EQ(w.cdb[0], 0xFF);
            EXPECT_EQ(w.cdb[8], w.dataOut.size()); // the length field matches the data
            out.push_back({w.cdb[2], w.dataOut});
        }
        return out;
    }

    Rig rig;
};

struct WireCase {
    const char* name;
    std::function<void()> run;
    std::vector<Sent> expected;
};

TEST_F(MechanismTest, ComponentsPutTheseBytesOnTheWire)
{
    const std::vector<WireCase> cases = {
        {"new main motor started at once, then destroyed",
         [] {
             // The default speed 0x00C8 (200) goes out high byte first, followed by a mode byte.
             // The second command comes from the destructor, which stops a running main motor.
             CMainMotor m;
             m.Start();
         },
         {{0x50, {0x00, 0xC8, 0x01}}, {0x50, {0, 0, 0}}}},
        {"main motor never started sends nothing", [] { CMainMotor m; }, {}},
        {"reverse on a running main motor waits for the next start",
         [] {
             CMainMotor m;
             m.speed = 400;
             m.Start();
             // Neither setter sends anything while the motor runs; the mode byte changes from 1 to
             // 2 at the second Start. The motor is stopped by the end, so destruction adds no
             // command.
             m.SetReverse();
             m.SetGray();
             m.Stop();
             m.Start();
             m.Stop();
         },
         {{0x50, {0x01, 0x90, 0x01}}, {0x50, {0, 0, 0}}, {0x50, {0x01, 0x90, 0x02}}, {0x50, {0, 0, 0}}}},
        {"pickup motor never started still stops on destruction", [] { CPickMotor m; }, {{0x5E, {0, 0, 0}}}},
        {"pickup motor sends the owner's speed, low 16 bits",
         [] {
             CPickMotor m;
             // Only 0x0258 of 0x10258 fits the two speed bytes. Reverse alone gives mode 3,
             // whereas reverse with gray gives 2 in the other motor cases.
             m.speed = 0x10258;
             m.SetReverse();
             m.Start();
         },
         {{0x5E, {0x02, 0x58, 0x03}}, {0x5E, {0, 0, 0}}}},
        {"flatbed motor never started still stops on destruction", [] { CFlatBetMotor m; }, {{0x5F, {0, 0, 0}}}},
        {"flatbed motor sends 0001h whatever the speed",
         [] {
             CFlatBetMotor m;
             m.speed = 600;
             m.Start();
             m.SetReverse();
             m.SetGray();
             m.Start();
         },
         {{0x5F, {0x00, 0x01, 0x01}}, {0x5F, {0x00, 0x01, 0x02}}, {0x5F, {0, 0, 0}}}},
        {"start and stop send again when already in that state",
         [] {
             CMainMotor m;
             m.Stop();
             m.Start();
             m.Start();
             m.Stop();
         },
         {{0x50, {0, 0, 0}}, {0x50, {0, 0xC8, 1}}, {0x50, {0, 0xC8, 1}}, {0x50, {0, 0, 0}}}},
        {"switches share the output byte",
         [] {
             // Each switch has its own bit: clutch 1, shutter 2, flapper 4. Each command carries
             // the whole byte, so stopping the clutch turns 3 into 2 and starting the flapper then
             // gives 6.
             CClutch clutch;
             CShutter shutter;
             CFlapper flapper;
             clutch.Start();
             shutter.Start();
             clutch.Stop();
             flapper.Start();
         },
         // flapper, shutter (destroyed in reverse order while on), clutch is off: nothing
         {{0x5F, {0x01}}, {0x5F, {0x03}}, {0x5F, {0x02}}, {0x5F, {0x06}}, {0x5F, {0x02}}, {0x5F, {0x00}}}},
        {"switches that are off send nothing when destroyed",
         [] {
             CClutch c;
             CShutter s;
             CFlapper f;
         },
         {}},
        {"LED with both sides off lights nothing",
         [] {
             // Three commands are expected: one for each LedOn, although no side is enabled, and
             // the all-off command of the destructor.
             CLED led;
             led.front = 0;
             led.back = 0;
             led.LedOn(1);
             led.LedOn(2);
         },
         {{0x53, {0, 0, 0, 0, 0}}, {0x53, {0, 0, 0, 0, 0}}, {0x53, {0, 0, 0, 0, 0}}}},
        {"LED with only the back side and red on",
         [] {
             CLED led;
             led.front = 0;
             led.back = 0;
             led.led1 = 1;
             led.EnableBack();
         },
         {{0x53, {0x04, 0, 0, 0, 0}}, {0x53, {0, 0, 0, 0, 0}}}},
        {"LED both sides, colours, LED 4 and the mode flag",
         [] {
             // The first byte holds one side in each half, with the back side in the low one.
             // LedOn(1) sets 4 in both halves (0x44), LedOn(3) adds 1 (0x55), and LedOff(1) leaves
             // 0x11. The mode flag travels in the third byte and keeps its value while the colours
             // change.
             CLED led;
             led.LedOn(1);
             led.LedOn(3);
             led.LedOn(4);
             led.ModeOn();
             led.LedOff(1);
             led.ModeOff();
         },
         {{0x53, {0x44, 0, 0, 0, 0}},
          {0x53, {0x55, 0, 0, 0, 0}},
          {0x53, {0x55, 0, 0, 0, 0}},
          {0x53, {0x55, 0, 1, 0, 0}},
          {0x53, {0x11, 0, 1, 0, 0}},
          {0x53, {0x11, 0, 0, 0, 0}},
          {0x53, {0, 0, 0, 0, 0}}}},
        {"LED never lit still sends all off when destroyed", [] { CLED led; }, {{0x53, {0, 0, 0, 0, 0}}}},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = rig.target.Count();
        // The components are locals of the lambda, so their destructors have sent their commands
        // by the time this returns.
        c.run();
        EXPECT_EQ(SentSince(from), c.expected);
        // The shadow is shared by all scanners, so a bit left on would change the bytes expected
        // in the next case.
        EXPECT_EQ(CScanner::GetOutputShadow(), 0); // every case leaves the switches off
    }
}

TEST_F(MechanismTest, FlagsChangeFirstAndErrorsStayInside)
{
    // Makes one 0x50 command fail with the given sense; the Stop below is sent normally.
    rig.device->FailOpcode(0xFF, 0x50, {4, 0x80, 0x04}, 1);
    CMainMotor m;
    EXPECT_NO_THROW(m.Start());
    EXPECT_EQ(m.running, 1); // a failed start still counts as running; the next call sends again
    m.Stop();
    EXPECT_EQ(m.running, 0);

    SetAppScanner(nullptr);
    const std::size_t from = rig.target.Count();
    CShutter s;
    s.Start();
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(rig.target.Count(), from); // no scanner: nothing sent
    // Marks the shutter as off by hand, so its destructor has nothing to switch off.
    s.running = 0;
}

TEST_F(MechanismTest, FailedOutputByteIsNotRememberedAndFreesTheLock)
{
    rig.device->FailOpcode(0xFF, 0x5F, {4, 0x44, 0x00}, 1);
    auto err = CatchCmdError([&] { rig.scanner->ClutchOn(); });
    ASSERT_TRUE(err);
    // The shadow may change only after the device accepts the byte. Had the clutch bit been kept,
    // ShutterOn below would send 0x03 instead of 0x02.
    EXPECT_EQ(CScanner::GetOutputShadow(), 0);
    rig.scanner->ShutterOn(); // would block for ever if the lock had stayed taken
    EXPECT_EQ(rig.target.Last().dataOut, Bytes{0x02});
    EXPECT_EQ(CScanner::GetOutputShadow(), 0x02);
    rig.scanner->ShutterOff();
    EXPECT_EQ(CScanner::GetOutputShadow(), 0);
}

TEST_F(MechanismTest, JogMotorLayout)
{
    // Only the bytes sent matter here, so errors from the device are caught and ignored. The
    // argument 0x1234 appears high byte first in the third and fourth data bytes, and the first
    // byte tells run (0x11) from stop (0x12).
    const std::size_t from = rig.target.Count();
    (void)CatchCmdError([&] { rig.scanner->JogMotorRun(0x1234); });
    (void)CatchCmdError([&] { rig.scanner->JogMotorStop(); });
    const std::vector<Sent> expected = {{0x5E, {0x11, 0, 0x12, 0x34, 0, 0, 0, 1}}, {0x5E, {0x12, 0, 0, 0, 0, 0, 0, 1}}};
    EXPECT_EQ(SentSince(from), expected);
}

} // namespace
