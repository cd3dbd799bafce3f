/*
 * Arms faults on a simulated scanner and checks what a host sees: a test builds a harness, sets a
 * fault through h.scanner, sends command blocks with Run or Vend, then compares status, sense and
 * returned data. A failing command ends in CheckCondition and brings its sense bytes along in the
 * result. Many tests then clear the fault, or let its count run out, and repeat the command to
 * prove that normal answers come back. No device state passes between tests, and simulated time
 * moves only when a test advances h.clock.
 */
#include "ScannerHarness.h"

namespace vscanner::test {
namespace {

using H = ScannerHarness;
using std::chrono::milliseconds;

const Bytes kTur = Cdb6({0, 0, 0, 0, 0, 0});
// The allocation length 0x0E is 14, the same count that the Run calls ask for and the size of the
// sense block in a failed result.
const Bytes kRequestSense = Cdb6({0x03, 0, 0, 0, 0x0E, 0});
// Both the key and the additional code are non-zero, so the zero checks on bytes 2 and 12 can tell
// fetched sense from sense still waiting.
constexpr SenseCode kLampOver{3, 0x60, 0x00};

// Reads the diagnostic code from bytes 4 to 7, high byte first: 00 00 0E 20 gives 0x0E20. A reply
// of the wrong size gives 0xFFFFFFFF instead of an out-of-range read, and no code expected here
// has that value. EXPECT is used because the fatal ASSERT form cannot be used in a function that
// returns a value.
std::uint32_t Diagnostic(H& h)
{
    const auto r = h.Run(Cdb6({0x1C, 0, 0, 0, 8, 0}), {}, 8);
    EXPECT_EQ(r.status, ScsiStatus::Good);
    return r.dataIn.size() == 8 ? (std::uint32_t{r.dataIn[4]} << 24) | (std::uint32_t{r.dataIn[5]} << 16) |
                                      (std::uint32_t{r.dataIn[6]} << 8) | r.dataIn[7]
                                : 0xFFFFFFFF;
}

TEST(VirtualScannerFaults, SenseStaysUntilRequestSenseFetchesIt)
{
    H h;
    // Counting starts at one: the first command below passes and the second fails.
    h.scanner->FailCommandNumber(2, kLampOver);
    EXPECT_EQ(h.Run(kTur).status, ScsiStatus::Good);
    const auto failed = h.Run(kTur);
    ASSERT_EQ(failed.status, ScsiStatus::CheckCondition);
    EXPECT_EQ(H::SenseOf(failed), kLampOver);
    // 0x70 marks fixed-format sense for a current error. Byte 7 holds the number of bytes after
    // the first eight, so 8 + 6 = 14.
    EXPECT_EQ(failed.sense[0], 0x70);
    EXPECT_EQ(failed.sense[7], 6);
    EXPECT_EQ(h.Run(kTur).status, ScsiStatus::Good);  // a good command in between

    const auto rs = h.Run(kRequestSense, {}, 14);
    ASSERT_EQ(rs.status, ScsiStatus::Good);
    ASSERT_EQ(rs.dataIn.size(), 14u);
    EXPECT_EQ(Bytes(rs.dataIn.begin(), rs.dataIn.end()), Bytes(failed.sense.begin(), failed.sense.end()));
    // Fetching the sense also clears it, so a second fetch reports key 0 and additional code 0.
    const auto again = h.Run(kRequestSense, {}, 14);
    EXPECT_EQ(again.dataIn[2], 0);
    EXPECT_EQ(again.dataIn[12], 0);
}

TEST(VirtualScannerFaults, OpcodeFaultsCountTheirTimesAndMatchTheirFunction)
{
    H h;
    // The fault matches the opcode together with the data type, and only matching commands use up
    // its count of two. The 0x84 read therefore passes without spending one.
    h.scanner->FailOpcode(0x28, 0x8C, sense::kInvalidCdbField, 2);
    const Bytes service = H::Typed(0x28, 0x8C, 0, 128);
    EXPECT_EQ(h.Run(H::Typed(0x28, 0x84, 0, 8), {}, 8).status, ScsiStatus::Good);  // other data type
    EXPECT_EQ(h.Run(service, {}, 128).status, ScsiStatus::CheckCondition);
    EXPECT_EQ(h.Run(service, {}, 128).status, ScsiStatus::CheckCondition);
    EXPECT_EQ(h.Run(service, {}, 128).status, ScsiStatus::Good);

    // Only the vital product data page: the identification then takes the boot-mode path.
    h.scanner->FailOpcode(0x12, 0xF0, sense::kInvalidCdbField, 1);
    EXPECT_EQ(h.Run(Cdb6({0x12, 0, 0, 0, 0x24, 0}), {}, 36).status, ScsiStatus::Good);
    // The page number 0xF0 is what matches here. The plain inquiry before it carries 0 in that
    // byte, so it passed and left the single failure for this command.
    EXPECT_EQ(h.Run(Cdb6({0x12, 0x01, 0xF0, 0, 0x1E, 0}), {}, 30).status, ScsiStatus::CheckCondition);
    // The white sheet that will not feed, three times.
    h.scanner->SetSheetsOnTray(5);
    // Five sheets are loaded, so the no-paper sense can come only from the fault. For opcode 0x31
    // the function matched is the last Cdb10 argument.
    h.scanner->FailOpcode(0x31, 5, sense::kNoPaper, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(H::SenseOf(h.Run(H::Cdb10(0x31, 0, 0, 5))), sense::kNoPaper);
    }
    EXPECT_EQ(h.Run(H::Cdb10(0x31, 0, 0, 5)).status, ScsiStatus::Good);

    // A function of -1 matches the opcode whatever its function, so both inquiry forms fail. No
    // count is given, and the fault is lifted by ClearFaults.
    h.scanner->FailOpcode(0x12, -1, sense::kInvalidOpcode);
    for (const Bytes& cdb : {Cdb6({0x12, 0x01, 0xF0, 0, 0x30, 0}), Cdb6({0x12, 0, 0, 0, 0x24, 0})}) {
        EXPECT_EQ(h.Run(cdb, {}, 48).status, ScsiStatus::CheckCondition);
    }
    h.scanner->ClearFaults();
    EXPECT_EQ(h.Run(Cdb6({0x12, 0x01, 0xF0, 0, 0x30, 0}), {}, 48).status, ScsiStatus::Good);
}

TEST(VirtualScannerFaults, HardwareFaultsNameTheirUnit)
{
    // One command that needs the unit: out is the data sent, in the number of bytes to read, and
    // code what the diagnostic read must return after the failure.
    struct Case {
        HardwareUnit unit;
        Bytes cdb;
        Bytes out;
        std::size_t in;
        std::uint32_t code;
    };
    // Main and pickup motor are each reached by two different commands, which must report the same
    // code: it belongs to the unit, not to the command.
    const Case cases[] = {
        {HardwareUnit::MainMotor, H::Vendor(0x50, 0, 3), Bytes{0x02, 0x58, 0x01}, 0, 0x0E20},
        {HardwareUnit::MainMotor, H::Cdb10(0x31, 0, 0, 4), {}, 0, 0x0E20},
        {HardwareUnit::PickupMotor, H::Vendor(0x5E, 0, 3), Bytes{0x01, 0x2C, 0x00}, 0, 0x0E30},
        {HardwareUnit::PickupMotor, H::Cdb10(0x31, 0, 0, 1), {}, 0, 0x0E30},
        {HardwareUnit::FlatbedMotor, H::Vendor(0x5F, 0, 3), Bytes{0x00, 0x01, 0x00}, 0, 0x0E35},
        {HardwareUnit::UltrasonicSensor, H::Vendor(0x29, 0, 128), {}, 128, 0x0E44},
        {HardwareUnit::UltrasonicSensor, H::Vendor(0x80, 0xFF, 1024), {}, 1024, 0x0E44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A new scanner for each case keeps a code left by the previous one from satisfying this
        // one, hence the check for 0 before the fault is set.
        H h;
        // One sheet is enough for both runs of the feed case only if the failed feed leaves it on
        // the tray.
        h.scanner->SetSheetsOnTray(1);
        EXPECT_EQ(Diagnostic(h), 0u);
        h.scanner->SetHardwareFault(c.unit, true);
        const auto r = h.Run(c.cdb, c.out, c.in);
        ASSERT_EQ(r.status, ScsiStatus::CheckCondition);
        EXPECT_EQ(H::SenseOf(r), sense::kHardwareDiagnostic);
        // The sense is the same for every unit, so only this second read tells which one failed.
        EXPECT_EQ(Diagnostic(h), c.code);
        h.scanner->SetHardwareFault(c.unit, false);
        EXPECT_EQ(h.Run(c.cdb, c.out, c.in).status, ScsiStatus::Good);
    }
    // Stopping a faulty motor still works: the tool stops motors on every close.
    H h;
    h.scanner->SetHardwareFault(HardwareUnit::MainMotor, true);
    EXPECT_EQ(h.Vend(0x50, 3, Bytes{0, 0, 0}).status, ScsiStatus::Good);
}

TEST(VirtualScannerFaults, AnyCommandCanCarryADiagnosticCodeAndTheDiagnosticReadCanFail)
{
    H h;
    // The count of one covers a single 0x55 command. It leaves 0x1234 for the diagnostic read, and
    // the next 0x55 succeeds.
    h.scanner->FailWithDiagnostic(0xFF, 0x55, 0x1234, 1);
    const auto r = h.Vend(0x55, 16);
    EXPECT_EQ(H::SenseOf(r), sense::kHardwareDiagnostic);
    EXPECT_EQ(Diagnostic(h), 0x1234u);
    EXPECT_EQ(h.Vend(0x55, 16).status, ScsiStatus::Good);

    h.scanner->FailOpcode(0x1C, -1, sense::kInvalidOpcode);
    // Sent directly, because the Diagnostic helper expects a good status.
    EXPECT_EQ(h.Run(Cdb6({0x1C, 0, 0, 0, 8, 0}), {}, 8).status, ScsiStatus::CheckCondition);
}

TEST(VirtualScannerFaults, FlashFaults)
{
    H h;
    ASSERT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);
    // After 0x65 the boot program reports "becoming ready" for a short time. The flash commands
    // must wait until that has passed.
    h.clock->Advance(milliseconds(600));
    const std::uint32_t a = 0x10090000;
    Bytes data(1024);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The cast wraps at 256, so index 20 gives 260 - 256 = 4. The varied bytes cannot be
        // mistaken for a block filled with one value.
        data[i] = static_cast<std::uint8_t>(i * 13);
    }
    // The three lambdas send a new command at every call, so each call meets the fault switches as
    // they stand at that moment.
    const auto erase = [&] { return h.Run(H::Cdb10(0x2C, a, 0)); };
    const auto write = [&] { return h.Run(H::Cdb10(0x2D, a, 1024), data); };
    const auto read = [&] { return h.Run(H::Cdb10(0x2E, a, 1024), {}, 1024); };

    h.scanner->SetEraseFails(a, true);
    EXPECT_EQ(H::SenseOf(erase()), sense::kFlashEraseFailed);
    h.scanner->SetEraseFails(a, false);
    ASSERT_EQ(erase().status, ScsiStatus::Good);

    // The wildcard makes the write at this address fail without naming its block.
    h.scanner->SetWriteFails(CVirtualScanner::kAnyFlashBlock, true);
    EXPECT_EQ(H::SenseOf(write()), sense::kFlashWriteFailed);
    h.scanner->SetWriteFails(CVirtualScanner::kAnyFlashBlock, false);

    // Stores wrong bytes and says nothing: only the read-back compare finds it.
    h.scanner->SetWriteCorrupts(a, true);
    ASSERT_EQ(write().status, ScsiStatus::Good);
    const auto corrupted = read();
    ASSERT_EQ(corrupted.status, ScsiStatus::Good);
    EXPECT_NE(corrupted.dataIn, data);
    h.scanner->SetWriteCorrupts(a, false);

    // Stored right, reads back differently.
    ASSERT_EQ(erase().status, ScsiStatus::Good);
    // The block has just been erased again, so the wrong bytes from the corrupted write are gone
    // before this one.
    ASSERT_EQ(write().status, ScsiStatus::Good);
    h.scanner->SetReadDiffers(a, true);
    EXPECT_NE(read().dataIn, data);
    // FlashBytes looks at the stored content without a read command, which shows that the
    // difference arises in reading and not in storing.
    EXPECT_EQ(h.scanner->FlashBytes(a, 1024), data);
    h.scanner->SetReadDiffers(a, false);
    EXPECT_EQ(read().dataIn, data);
}

TEST(VirtualScannerFaults, NoReturnAfterReset)
{
    H h;
    h.scanner->SetNoReturnAfterReset(true);
    ASSERT_EQ(h.Vend(0xC7, 0).status, ScsiStatus::Good);
    h.clock->Advance(std::chrono::minutes(5));
    EXPECT_FALSE(h.scanner->IsPresent());
    // An empty value means that no return is scheduled, so further waiting cannot help. A normal
    // reset would have been over long before the five minutes.
    EXPECT_FALSE(h.scanner->NextArrival().has_value());
}

TEST(VirtualScannerFaults, EventRecordsPendingAndEndless)
{
    H h;
    h.scanner->PushEventRecord({1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes read = H::Typed(0x28, 0x84, 0, 8);
    EXPECT_EQ(h.Run(read, {}, 8).dataIn, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Reading a record removes it, and eight zero bytes mean that none is pending.
    EXPECT_EQ(h.Run(read, {}, 8).dataIn, Bytes(8, 0));
    h.scanner->SetEndlessEventRecords(true);
    for (int i = 0; i < 100; ++i) {
        // A host that reads until it gets a zero record would never finish in this mode. A hundred
        // reads stand in for "endless".
        ASSERT_NE(h.Run(read, {}, 8).dataIn, Bytes(8, 0));
    }
}

TEST(VirtualScannerFaults, PaperFaults)
{
    struct Case {
        const char* what;
        int sheets;
        bool coverOpen;
        bool jam;
        Bytes cdb;
        Bytes out;
        SenseCode expect;
    };
    // The cover and jam cases have three sheets loaded, so an empty tray cannot be the reason for
    // their refusal.
    const Case cases[] = {
        {"feed with an empty tray", 0, false, false, H::Cdb10(0x31, 0, 0, 1), {}, sense::kNoPaper},
        {"white sheet with an empty tray", 0, false, false, H::Cdb10(0x31, 0, 0, 5), {}, sense::kNoPaper},
        {"feed with the cover open", 3, true, false, H::Cdb10(0x31, 0, 0, 1), {}, sense::kCoverOpen},
        {"motor with the cover open", 3, true, false, H::Vendor(0x50, 0, 3), Bytes{0x02, 0x58, 0}, sense::kCoverOpen},
        {"feed into a jam", 3, false, true, H::Cdb10(0x31, 0, 0, 1), {}, sense::kPaperJam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        H h;
        h.scanner->SetSheetsOnTray(c.sheets);
        h.scanner->SetCoverOpen(c.coverOpen);
        if (c.jam) {
            h.scanner->JamNextFeed();
        }
        const auto r = h.Run(c.cdb, c.out);
        ASSERT_EQ(r.status, ScsiStatus::CheckCondition);
        EXPECT_EQ(H::SenseOf(r), c.expect);
    }
}

TEST(VirtualScannerFaults, JamLeavesTheSheetInThePathUntilCleared)
{
    H h;
    h.scanner->SetSheetsOnTray(2);
    h.scanner->JamNextFeed();
    // The jam count is compared with its value before the feed, so the test does not depend on the
    // count the scanner starts with.
    const auto jamsBefore = h.scanner->ServicePage(0)[35];
    EXPECT_EQ(H::SenseOf(h.Run(H::Cdb10(0x31, 0, 0, 1))), sense::kPaperJam);
    EXPECT_EQ(h.scanner->ServicePage(0)[35], jamsBefore + 1);
    EXPECT_NE(h.scanner->PaperStatusWord() & 0x02000000u, 0u);
    EXPECT_EQ(h.Run(H::Typed(0x28, 0xA1, 0, 1), {}, 1).dataIn, Bytes{0});  // never ejects
    // JamNextFeed was armed once, yet another command fails as well: the jam is a lasting state
    // until ClearJam.
    EXPECT_EQ(H::SenseOf(h.Run(H::Cdb10(0x31, 0, 0, 4))), sense::kPaperJam);
    h.scanner->ClearJam();
    EXPECT_EQ(h.Run(H::Cdb10(0x31, 0, 0, 1)).status, ScsiStatus::Good);
}

// The bytes are held as int so that a failed check prints them as numbers and not as characters.
struct UssSample {
    int sonic;
    int noise;
};

// Takes n readings from bytes 7 and 8 of the reply. A reply of another size is left out, so the
// result can hold fewer than n.
std::vector<UssSample> UssSamples(H& h, int n)
{
    std::vector<UssSample> s;
    for (int i = 0; i < n; ++i) {
        const auto r = h.Vend(0x29, 128);
        EXPECT_EQ(r.status, ScsiStatus::Good);
        if (r.dataIn.size() == 128) {
            s.push_back({r.dataIn[7], r.dataIn[8]});
        }
    }
    return s;
}

TEST(VirtualScannerFaults, UltrasonicLevels)
{
    // The inspection accepts noise in [0, 20] (40 on the QF-M845) and sonic in [118, 138].
    const auto inBand = [](const UssSample& s) { return s.noise <= 20 && s.sonic >= 118 && s.sonic <= 138; };
    H h;
    for (const auto& s : UssSamples(h, 60)) {
        EXPECT_TRUE(inBand(s)) << s.sonic << "/" << s.noise;
    }
    h.scanner->SetUssLevel(UssLevel::Noisy);
    for (const auto& s : UssSamples(h, 60)) {
        // Above 40 fails the wider noise limit too, so the level counts as noisy on either kind of
        // model.
        EXPECT_GT(s.noise, 40);
    }
    h.scanner->SetUssLevel(UssLevel::OutOfRange);
    for (const auto& s : UssSamples(h, 60)) {
        EXPECT_LT(s.sonic, 118);
    }
    h.scanner->SetUssLevel(UssLevel::Stuck);
    for (const auto& s : UssSamples(h, 10)) {
        EXPECT_EQ(s.sonic, 0);
        EXPECT_EQ(s.noise, 0);
    }
    h.scanner->SetDoubleFeed(true);
    // The level is still Stuck here, so the double-feed bit does not depend on the readings. The
    // mask ignores the other bits of the byte.
    EXPECT_EQ(h.Vend(0x29, 128).dataIn[42] & 0x04, 0x04);

    // The QF-M840 has no ultrasonic sensor.
    ScannerConfig m840;
    m840.model = Model::QFM840;
    H noUss(m840);
    // A missing sensor is refused as an invalid field, unlike a broken one, which gives the
    // hardware sense and a diagnostic code.
    EXPECT_EQ(H::SenseOf(noUss.Vend(0x29, 128)), sense::kInvalidCdbField);
}

TEST(VirtualScannerFaults, SameSeedSameRun)
{
    // Builds a new scanner from the seed and joins its replies into one byte string: 20 rounds of
    // 128 + 16 bytes make 2880, with the service page after them.
    const auto run = [](std::uint64_t seed) {
        ScannerConfig cfg;
        cfg.seed = seed;
        H h(cfg);
        h.scanner->SetUssLevel(UssLevel::Noisy);
        Bytes all;
        for (int i = 0; i < 20; ++i) {
            const auto a = h.Vend(0x29, 128).dataIn;
            const auto b = h.Vend(0x55, 16).dataIn;
            all.insert(all.end(), a.begin(), a.end());
            all.insert(all.end(), b.begin(), b.end());
        }
        const auto page = h.scanner->ServicePage(0);
        all.insert(all.end(), page.begin(), page.end());
        return all;
    };
    EXPECT_EQ(run(7), run(7));
    // Without this check, a scanner that ignored its seed would pass as well.
    EXPECT_NE(run(7), run(8));
}

TEST(VirtualScannerFaults, SensorValuesCanBeSetForTheFactoryChecks)
{
    ScannerConfig cfg;
    cfg.model = Model::QFM845;
    H h(cfg);
    h.scanner->SetFeedSensorValue(1800);
    // 1800 is 0x0708, sent high byte first: 7 * 256 + 8.
    EXPECT_EQ(h.Vend(0x4F, 2).dataIn, (Bytes{0x07, 0x08}));
    h.scanner->SetSensorStatusByte(3, 85);
    // Repeated reads would catch a set value that still varied from one reply to the next.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(h.Vend(0x55, 16).dataIn[3], 85);
    }
}

} // namespace
} // namespace vscanner::test
