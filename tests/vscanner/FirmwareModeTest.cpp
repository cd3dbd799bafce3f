/*
 * Follows the scanner through its firmware states: 0x65 enters the boot program without leaving
 * the bus, while 0xC7 takes the device away and brings it back after a delay. What it comes back
 * as depends on the flash, so tests erase or write blocks in the boot program, reset, advance the
 * clock and read the revision. Presence is watched by polling, by listeners and by a waiting
 * thread, and a full reset adds two to its generation, one for leaving and one for returning.
 * Nothing returns from a reset until the simulated clock reaches the arrival time.
 */
#include "ScannerHarness.h"

#include <string>
#include <thread>

namespace vscanner::test {
namespace {

using H = ScannerHarness;
using std::chrono::milliseconds;

const Bytes kTur = Cdb6({0, 0, 0, 0, 0, 0});

// The revision is the last four of the 36 inquiry bytes. Both firmware modes answer this command,
// so the tests use it to tell them apart: "B1.0" is the boot program. A reply of another size
// gives "?", which matches no expected revision.
std::string Revision(H& h)
{
    const auto r = h.Run(Cdb6({0x12, 0, 0, 0, 0x24, 0}), {}, 36);
    return r.dataIn.size() == 36 ? std::string(r.dataIn.begin() + 32, r.dataIn.end()) : std::string("?");
}

TEST(VirtualScannerFirmware, BootProgramKeepsTheConnectionAndServesOnlyItsCommands)
{
    H h;
    ASSERT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);
    // Still on the bus: no departure, only a short "becoming ready".
    EXPECT_TRUE(h.scanner->IsPresent());
    const auto busy = h.Run(kTur);
    // A busy scanner and an absent one both fail the command. This flag is what separates them.
    EXPECT_FALSE(busy.noDevice);
    EXPECT_EQ(H::SenseOf(busy), sense::kBecomingReady);
    h.clock->Advance(milliseconds(500));
    ASSERT_EQ(h.Run(kTur).status, ScsiStatus::Good);
    EXPECT_EQ(Revision(h), "B1.0");
    EXPECT_EQ(h.scanner->Mode(), FirmwareMode::Boot);

    struct Case {
        const char* what;
        Bytes cdb;
        std::size_t in;
        SenseCode expect;
    };
    // Inquiry itself is still served in boot mode, so page F0h is refused for its field, while the
    // other commands are unknown as a whole.
    const Case refused[] = {
        {"page F0h", Cdb6({0x12, 0x01, 0xF0, 0, 0x1E, 0}), 30, sense::kInvalidCdbField},
        {"service page", H::Typed(0x28, 0x8C, 0, 128), 128, sense::kInvalidOpcode},
        {"paper status", H::Vendor(0x52, 0, 4), 4, sense::kInvalidOpcode},
        {"firmware modules", H::Vendor(0xCF, 0, 24), 24, sense::kInvalidOpcode},
        {"memory read", H::Cdb10(0x3B, 0x10000000, 16), 16, sense::kInvalidOpcode},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const auto r = h.Run(c.cdb, {}, c.in);
        ASSERT_EQ(r.status, ScsiStatus::CheckCondition);
        EXPECT_EQ(H::SenseOf(r), c.expect);
    }
    // Reading flash with 0x2E still works here, although the memory read 0x3B was just refused.
    EXPECT_EQ(h.Run(H::Cdb10(0x2E, 0x10060000, 16), {}, 16).status, ScsiStatus::Good);
    EXPECT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);  // already there: harmless
}

TEST(VirtualScannerFirmware, ResetLeavesAndReturnsOnTheClockInTheModeTheFlashAllows)
{
    ScannerConfig cfg;
    // The delay is set explicitly because the checks below sit right on its edge: absent at 2999
    // ms, present at 3000 ms.
    cfg.resetDelay = milliseconds(3000);
    H h(cfg);
    std::vector<PresenceState> heard;
    h.scanner->AddPresenceListener([&](const PresenceState& s) { heard.push_back(s); });

    ASSERT_EQ(h.Vend(0xC7, 0).status, ScsiStatus::Good);
    const auto gone = h.Run(kTur);
    EXPECT_TRUE(gone.noDevice);
    // With no device the status reads CheckCondition too, so a caller has to look at noDevice
    // before it trusts the sense.
    EXPECT_EQ(gone.status, ScsiStatus::CheckCondition);
    h.clock->Advance(milliseconds(2999));
    EXPECT_FALSE(h.scanner->IsPresent());
    h.clock->Advance(milliseconds(1));
    EXPECT_TRUE(h.scanner->IsPresent());
    EXPECT_EQ(Revision(h), "0.13");
    // Exactly one departure and one arrival are announced, in that order and with consecutive
    // generations.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(heard[0].present);
    EXPECT_TRUE(heard[1].present);
    EXPECT_EQ(heard[1].generation, heard[0].generation + 1);

    // A load interrupted after the guard block was erased: the scanner comes back in its
    // boot program, with the connection usable for the next load.
    ASSERT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);
    // Lets the "becoming ready" time of the boot program pass before the erase.
    h.clock->Advance(milliseconds(2000));
    ASSERT_EQ(h.Run(H::Cdb10(0x2C, 0x10060000, 0)).status, ScsiStatus::Good);
    ASSERT_EQ(h.Vend(0xC7, 0).status, ScsiStatus::Good);
    h.clock->Advance(milliseconds(3000));
    EXPECT_EQ(Revision(h), "B1.0");

    // Writing the guard block again makes the image valid: main firmware after the next reset.
    ASSERT_EQ(h.Run(H::Cdb10(0x2D, 0x10060000, 4), Bytes{0x4E, 0x71, 0x4E, 0x75}).status, ScsiStatus::Good);
    // The write above needed no 0x65 first, because the invalid image had already left the scanner
    // in its boot program.
    ASSERT_EQ(h.Vend(0xC7, 0).status, ScsiStatus::Good);
    h.clock->Advance(milliseconds(3000));
    EXPECT_EQ(Revision(h), "0.13");
    // Three resets with two notices each make six, so entering the boot program with 0x65
    // announces nothing.
    EXPECT_EQ(heard.size(), 6u);
}

TEST(VirtualScannerFirmware, WaiterWakesAtTheArrival)
{
    H h;
    const auto before = h.scanner->GetPresence();
    ASSERT_EQ(h.Vend(0xC7, 0).status, ScsiStatus::Good);
    // Taken after the departure. The wait is for a change from this generation, so an arrival that
    // comes before the thread gets going is not missed.
    const auto left = h.scanner->GetPresence();
    ASSERT_FALSE(left.present);
    ASSERT_TRUE(h.scanner->NextArrival().has_value());
    EXPECT_EQ(*h.scanner->NextArrival() - h.clock->Now(), milliseconds(3000));

    PresenceState seen;
    std::thread waiter([&] { seen = h.scanner->WaitPresenceChange(left.generation, h.clock->Now() + milliseconds(12000)); });
    h.clock->Advance(milliseconds(12000));
    waiter.join();
    EXPECT_TRUE(seen.present);
    EXPECT_EQ(seen.generation, before.generation + 2);

    // With nothing pending the wait ends at its deadline.
    const auto t0 = h.clock->Now();
    // The deadline is worked out from a time read before the thread starts. If the thread read the
    // clock after the advance, its deadline would lie in the future and the join would hang.
    std::thread idle([&] { seen = h.scanner->WaitPresenceChange(seen.generation, t0 + milliseconds(500)); });
    h.clock->Advance(milliseconds(500));
    idle.join();
    EXPECT_TRUE(seen.present);
    // A wait that times out returns the current state with its generation unchanged.
    EXPECT_EQ(seen.generation, before.generation + 2);
}

TEST(VirtualScannerFirmware, RevisionAndModulesFollowTheImageWritten)
{
    ScannerConfig cfg;
    cfg.mainRevision = "0.07";
    H h(cfg);
    EXPECT_EQ(Revision(h), "0.07");
    ASSERT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);
    h.clock->Advance(milliseconds(2000));
    // This is not the guard block at 0x10060000, so the image stays valid and the scanner returns
    // in its main firmware after the reset.
    ASSERT_EQ(h.Run(H::Cdb10(0x2C, 0x10000000, 0)).status, ScsiStatus::Good);
    // Eight characters: the marker KVER, then the four that become the revision. They go inside
    // the block just erased.
    const std::string record = "KVER0.14";
    ASSERT_EQ(h.Run(H::Cdb10(0x2D, 0x10000200, 8), Bytes(record.begin(), record.end())).status, ScsiStatus::Good);
    ASSERT_EQ(h.Vend(0xC7, 0).status, ScsiStatus::Good);
    h.clock->Advance(milliseconds(3000));
    EXPECT_EQ(Revision(h), "0.14");
    const auto main = h.Run(H::Vendor(0xCF, 0, 24), {}, 24).dataIn;
    ASSERT_EQ(main.size(), 24u);
    // The module list must agree with the inquiry: block 0 carries the same revision in bytes 16
    // to 19.
    EXPECT_EQ(std::string(main.begin() + 16, main.begin() + 20), "0.14");
}

TEST(VirtualScannerFirmware, ModuleListEndsWithAZeroBlockAndHasDfdSubOnlyWithUltrasonics)
{
    for (Model m : {Model::QF7410A, Model::QFM845, Model::QFM840}) {
        ScannerConfig cfg;
        cfg.model = m;
        H h(cfg);
        SCOPED_TRACE(GetModelInfo(m).name);
        bool dfdSub = false;
        int n = 0;
        // The limit of 100 ends the loop if the zero block never comes, and the check on n after
        // it then fails.
        for (; n < 100; ++n) {
            const auto r = h.Run(H::Vendor(0xCF, static_cast<std::uint32_t>(n), 24), {}, 24);
            ASSERT_EQ(r.status, ScsiStatus::Good);
            unsigned sum = 0;
            for (auto b : r.dataIn) {
                sum += b;
            }
            // The bytes are added as unsigned values, so the sum is 0 only when every byte is 0.
            // With 24 bytes it cannot exceed 6120.
            if (sum == 0) {
                break;
            }
            // The name field is 16 characters wide and padded with blanks, so the comparison has
            // to include the padding.
            dfdSub = dfdSub || std::string(r.dataIn.begin(), r.dataIn.begin() + 16) == "DFD SUB         ";
        }
        EXPECT_LT(n, 100);
        EXPECT_GT(n, 0);
        EXPECT_EQ(dfdSub, GetModelInfo(m).hasUltrasonicSensor);
    }
}

TEST(VirtualScannerFirmware, UnplugAndPlug)
{
    H h;
    h.scanner->Unplug();
    EXPECT_FALSE(h.scanner->IsPresent());
    // Unlike a reset, unplugging schedules no return. Only Plug brings the device back, at once
    // and without moving the clock.
    EXPECT_FALSE(h.scanner->NextArrival().has_value());
    EXPECT_TRUE(h.Run(kTur).noDevice);
    h.scanner->Plug();
    EXPECT_TRUE(h.scanner->IsPresent());
    EXPECT_EQ(h.Run(kTur).status, ScsiStatus::Good);
}

} // namespace
} // namespace vscanner::test

namespace vscanner::test {
namespace {

TEST(VirtualScannerFirmware, WithoutAClockOfItsOwnItFollowsTheProcessClock)
{
    CVirtualScanner scanner;  // made before the test installs its clock
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    const Bytes reset = ScannerHarness::Vendor(0xC7, 0, 0);
    // The reset is timed on the clock installed after the scanner was made, so the scanner cannot
    // have fixed its clock at construction.
    EXPECT_EQ(scanner.Execute(reset, {}, 0).status, ScsiStatus::Good);
    clock.Advance(std::chrono::milliseconds(2999));
    EXPECT_FALSE(scanner.IsPresent());
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(scanner.IsPresent());
    // The process must not keep a pointer to this local clock. The checks above are EXPECT and not
    // ASSERT, so a failed one still reaches this line.
    platform::SetClock(nullptr);
}

} // namespace
} // namespace vscanner::test

namespace vscanner::test {
namespace {

TEST(VirtualScannerFirmware, ListenersMayCallBackIntoTheScanner)
{
    ScannerHarness h;
    std::vector<std::string> seen;
    // Identity is called while the notice is being delivered, so the scanner must not hold a lock
    // that this call needs.
    const int id = h.scanner->AddPresenceListener([&](const PresenceState& s) {
        // A transport reopens the device from its arrival handler.
        seen.push_back(s.present ? h.scanner->Identity().revision : "gone");
    });
    ASSERT_EQ(h.Vend(0xC7, 0).status, ScsiStatus::Good);
    h.clock->Advance(std::chrono::milliseconds(3000));
    EXPECT_TRUE(h.scanner->IsPresent());
    EXPECT_EQ(seen, (std::vector<std::string>{"gone", "0.13"}));
    h.scanner->RemovePresenceListener(id);
    h.scanner->Unplug();
    // The count stays at two because the listener was removed before the unplugging.
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
} // namespace vscanner::test
