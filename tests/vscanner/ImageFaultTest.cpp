// Faults of the image side: what the data, the paper path and the counters do.
#include "ReferenceDecoder.h"
#include "ScanHelpers.h"

#include <string>

namespace vscanner::test {
namespace {

using H = ScannerHarness;

constexpr std::uint32_t kBpl = 2808;  // 300 dpi, 8-bit simplex gray

// Reads a big-endian 32-bit counter at byte offset at, which needs at + 3 to lie inside the page.
// Offset 36 counts jams.
std::uint32_t Counter(H& h, std::size_t at)
{
    const auto p = h.scanner->ServicePage(0);
    return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) | (std::uint32_t{p[at + 2]} << 8) | p[at + 3];
}

// Loads one sheet and starts an 8-bit simplex gray page of lines * 2808 bytes. Tests set their
// image faults before calling it.
void StartPage(H& h, std::uint32_t lines)
{
    h.scanner->SetSheetsOnTray(1);
    ScanSetup s;
    s.bits = 8;
    s.duplex = false;
    s.lengthLines = lines;
    SetUpScan(h, s);
    ASSERT_EQ(StartScan(h, 0, false).status, ScsiStatus::Good);
}

TEST(VirtualScannerImageFaults, FaultsAtTheKthReadOfAPage)
{
    struct Case {
        const char* what;
        ImageFaults faults;
        // One less than the fault's read number, which counts from 1: errorAtRead 3 leaves two
        // good READs.
        int goodReads;           // READs that succeed before the fault
        SenseCode sense;
        std::size_t faultData;   // bytes the failing READ delivers
        bool sheetJammed;
        bool coverOpen;
    };
    ImageFaults error;
    error.errorAtRead = 3;
    error.errorSense = {4, 0x80, 0x04};
    // Copied from error, so the two cases differ only in whether the failing READ delivers its
    // block.
    ImageFaults errorWithData = error;
    errorWithData.errorWithData = true;
    ImageFaults jam;
    jam.jamAtRead = 2;
    ImageFaults cover;
    cover.coverOpenAtRead = 1;
    const Case cases[] = {
        {"error without data", error, 2, {4, 0x80, 0x04}, 0, false, false},
        {"error with data", errorWithData, 2, {4, 0x80, 0x04}, 10 * kBpl, false, false},
        {"jam", jam, 1, sense::kPaperJam, 0, true, false},
        {"cover opened", cover, 0, sense::kCoverOpen, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scanner for each case, so a jam or an open cover does not reach the next one.
        H h;
        h.scanner->SetImageFaults(c.faults);
        // Taken before the scan, so the check below needs only the difference and not the
        // counter's starting value.
        const std::uint32_t jams = Counter(h, 36);
        StartPage(h, 100);
        for (int i = 0; i < c.goodReads; ++i) {
            // Ten lines a READ against a page of 100: even the third READ stays far from the
            // page's end, so a failure can only come from the fault.
            ASSERT_EQ(ReadImage(h, 10 * kBpl).status, ScsiStatus::Good);
        }
        const CommandResult r = ReadImage(h, 10 * kBpl);
        EXPECT_EQ(r.status, ScsiStatus::CheckCondition);
        EXPECT_EQ(H::SenseOf(r), c.sense);
        // ILI marks the normal end of a page; a fault must not look like one.
        EXPECT_FALSE(Ili(r));
        EXPECT_EQ(r.dataIn.size(), c.faultData);
        // The page is over; its sheet has not left.
        EXPECT_EQ(H::SenseOf(ReadImage(h, 10 * kBpl)), sense::kCommandSequence);
        EXPECT_EQ(h.Run(H::Typed(0x28, 0xA1, 0, 1), {}, 1).dataIn, Bytes{0});
        // Bit 0x02000000 stays set while a sheet is in the path; 0x04000000, checked next, follows
        // the cover.
        EXPECT_NE(h.scanner->PaperStatusWord() & 0x02000000u, 0u);
        EXPECT_EQ((h.scanner->PaperStatusWord() & 0x04000000u) != 0, c.coverOpen);
        EXPECT_EQ(Counter(h, 36) - jams, c.sheetJammed ? 1u : 0u);
        if (c.sheetJammed) {  // the path must be cleared before the next sheet moves
            EXPECT_EQ(H::SenseOf(h.Run(H::Cdb10(0x31, 0, 0, 0))), sense::kPaperJam);
        }
    }
}

TEST(VirtualScannerImageFaults, PartialLinesAndEmptyPages)
{
    {
        H h;
        ImageFaults f;
        // The extra bytes follow the whole lines: 50 * 2808 + 1000 = 141400 bytes, which leaves
        // 907176 of the 0x100000 requested as residue.
        f.partialLineBytes = 1000;
        h.scanner->SetImageFaults(f);
        StartPage(h, 50);
        const Page p = ReadPage(h, 0x100000);
        EXPECT_EQ(p.data.size(), 50u * kBpl + 1000u);
        EXPECT_EQ(p.lastResidue, 0x100000u - (50u * kBpl + 1000u));
    }
    {
        H h;
        ImageFaults f;
        // The page has no data, so its first READ already ends it with ILI and the whole request
        // as residue. Unlike after a fault, the sheet counts as ejected.
        f.zeroLines = true;
        h.scanner->SetImageFaults(f);
        StartPage(h, 50);
        const CommandResult r = ReadImage(h, 0x100000);
        EXPECT_TRUE(r.dataIn.empty());
        EXPECT_TRUE(Ili(r));
        EXPECT_EQ(Information(r), 0x100000u);
        EXPECT_EQ(h.Run(H::Typed(0x28, 0xA1, 0, 1), {}, 1).dataIn, Bytes{1});  // the sheet went through
    }
    // Cleared faults give a whole page again.
    H h;
    ImageFaults f;
    f.zeroLines = true;
    h.scanner->SetImageFaults(f);
    h.scanner->ClearFaults();
    StartPage(h, 50);
    EXPECT_EQ(ReadPage(h, 0x100000).data.size(), 50u * kBpl);
}

// One lit 12-bit duplex gray line at 600 dpi through the reference decoder: kept levels per side.
std::array<std::vector<unsigned>, 2> LitProfile(H& h, std::uint8_t id = 0xFE)
{
    // The default id 0xFE scans with the LEDs lit and 0xFF scans dark. No sheet is loaded for
    // either.
    ScanSetup s;
    s.dpi = 600;
    s.lengthLines = 1;
    SetUpScan(h, s);
    EXPECT_EQ(StartScan(h, id, true).status, ScsiStatus::Good);
    const Page p = ReadPage(h, 0x100000);
    // The unpacked line holds the front at positions 0 to 5615 and the back from 5616 on.
    const auto profile = Unpack12(p.data.data(), 2 * 5616, true);
    std::array<std::vector<unsigned>, 2> sides;
    for (int x : KeptPositions(SensorLayout::A, 600, 5616, 2)) {
        // The index within a side counts kept pixels only, so it runs behind the sensor position
        // wherever pixels were dropped before it.
        sides[static_cast<std::size_t>(x / 5616)].push_back(profile[static_cast<std::size_t>(x)]);
    }
    return sides;
}

TEST(VirtualScannerImageFaults, SensorFaultsShowInTheLevels)
{
    H h;
    // Without noise two scans of the same setup give equal levels, which the exact comparisons
    // below need.
    h.scanner->SetNoise(false);
    const auto healthy = LitProfile(h);
    const auto dark = LitProfile(h, 0xFF);
    OpticsTruth t = h.scanner->GetOpticsTruth();
    // The 22 positions dropped at the start turn 100 into 78. By 2500 another 468 are gone, which
    // gives 2010.
    t.deadPixels[0] = {100, 2500};   // 600-dpi positions: kept pixels 78 and 2010
    t.hotPixels[1] = {3000};         // kept pixel 3000 - 22 - 468
    h.scanner->SetOpticsTruth(t);
    const auto faulty = LitProfile(h);
    EXPECT_EQ(faulty[0][78], 0u);
    EXPECT_EQ(faulty[0][2010], 0u);
    EXPECT_EQ(faulty[1][3000 - 22 - 468], 4095u);
    // The neighbour of a dead pixel keeps its healthy level, so the fault does not spread.
    EXPECT_EQ(faulty[0][79], healthy[0][79]);

    // A dark side: its lit scan reads its dark level and the front's light leaking over.
    t = h.scanner->GetOpticsTruth();
    t.darkSide[1] = true;
    h.scanner->SetOpticsTruth(t);
    const auto darkBack = LitProfile(h);
    // Samples every 50th kept pixel of the back. What is left above its dark level may be at most
    // 5 % of its healthy lit level.
    for (std::size_t i = 0; i < darkBack[1].size(); i += 50) {
        if (i != 3000 - 22 - 468) {
            EXPECT_LE(std::abs(static_cast<int>(darkBack[1][i]) - static_cast<int>(dark[1][i])), 0.05 * healthy[1][i]) << i;
        }
    }
    // A stuck level: between the gain target and saturation, whatever the light.
    t.stuckLevel[0] = 3500;
    h.scanner->SetOpticsTruth(t);
    // Both the lit and the dark scan must give 3500 on the whole front, the pixels set dead above
    // included.
    for (std::uint8_t id : {0xFE, 0xFF}) {
        const auto stuck = LitProfile(h, id);
        for (unsigned v : stuck[0]) {
            ASSERT_EQ(v, 3500u);
        }
    }
    h.scanner->ClearFaults();
    // Equality over both sides shows that the dead, hot, dark and stuck settings are all gone and
    // that the noise is still off.
    EXPECT_EQ(LitProfile(h), healthy);
}

TEST(VirtualScannerImageFaults, CrossTalkBeyondTheLimits)
{
    H h;
    h.scanner->SetNoise(false);
    OpticsTruth t = h.scanner->GetOpticsTruth();
    // Far above the 5 % that a healthy unit is held to in the optics tests.
    t.crossTalkPlane = 0.3f;
    h.scanner->SetOpticsTruth(t);
    ScanSetup s;
    s.channels = 3;
    s.lengthLines = 1;
    AdjustValues v;
    // With every LED at 0 this scan gives the base level of each plane, which is subtracted from
    // the second scan below.
    for (auto& side : v.led) {
        side[0] = side[1] = side[2] = 0;
    }
    SetUpScan(h, s, v);
    ASSERT_EQ(StartScan(h, 0xFE, true).status, ScsiStatus::Good);
    const Page off = ReadPage(h, 0x100000);
    v.led[0][0] = 5000;  // front red alone
    SetUpScan(h, s, v);
    ASSERT_EQ(StartScan(h, 0xFE, true).status, ScsiStatus::Good);
    const Page on = ReadPage(h, 0x100000);
    // The colour planes of a line follow each other, each with both sides: 2 * 2808 samples of 12
    // bits are 8424 bytes, so green starts at byte 8424.
    const std::size_t plane = 2 * 2808 * 12 / 8;
    const auto red = Unpack12(on.data.data(), 2 * 2808, true), red0 = Unpack12(off.data.data(), 2 * 2808, true);
    const auto green = Unpack12(on.data.data() + plane, 2 * 2808, true), green0 = Unpack12(off.data.data() + plane, 2 * 2808, true);
    const int x = 1400;  // a front position kept by both hosts
    const double lit = static_cast<double>(red[x]) - red0[x], leak = static_cast<double>(green[x]) - green0[x];
    // The limit lies below the 0.3 set above, which leaves room for rounding, yet well above
    // healthy leakage.
    EXPECT_GT(leak, 0.2 * lit);
}

TEST(VirtualScannerImageFaults, FlashProtectionAndTheFactoryCoefficients)
{
    H h;
    // The coefficient area starts with factory data: a write without erase ANDs into it.
    const Bytes factory = h.scanner->FlashBytes(0x10080000, 16);
    EXPECT_NE(factory, Bytes(16, 0xFF));
    ASSERT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);
    h.clock->Advance(std::chrono::milliseconds(600));
    const Bytes data(16, 0xB7);
    ASSERT_EQ(h.Run(H::Cdb10(0x2D, 0x10080000, 16), data).status, ScsiStatus::Good);
    // The result can differ from the data only where the factory bytes already hold a 0 in a bit
    // that 0xB7 has set.
    EXPECT_NE(h.scanner->FlashBytes(0x10080000, 16), data);
    // The boot block: refused while protected, writable with the switch off.
    EXPECT_EQ(H::SenseOf(h.Run(H::Cdb10(0x2C, 0x0000C000, 0))), sense::kInvalidCdbField);
    // The same erase that was refused just above must now succeed, so the switch alone decides.
    h.scanner->SetBootBlockProtected(false);
    ASSERT_EQ(h.Run(H::Cdb10(0x2C, 0x0000C000, 0)).status, ScsiStatus::Good);
    ASSERT_EQ(h.Run(H::Cdb10(0x2D, 0x0000C000, 2), Bytes{0x12, 0x34}).status, ScsiStatus::Good);
    EXPECT_EQ(h.scanner->FlashBytes(0x0000C000, 2), (Bytes{0x12, 0x34}));
}

TEST(VirtualScannerImageFaults, DoubleFeedLevelsFollowPaperWordsAndSensitivity)
{
    H h;
    // The level is a big-endian 16-bit value in bytes 7 and 8 of the answer; the average below is
    // a single byte.
    const auto level = [&] {
        const auto d = h.Run(H::Typed(0x28, 0x99, 0, 16), {}, 16).dataIn;
        return (d[7] << 8) | d[8];
    };
    const auto average = [&] { return static_cast<int>(h.Vend(0x55, 16).dataIn[3]); };
    EXPECT_EQ(level(), 107);
    h.scanner->SetSheetsOnTray(1);
    ASSERT_EQ(h.Run(H::Cdb10(0x31, 0, 0, 1)).status, ScsiStatus::Good);
    EXPECT_EQ(level(), 64);  // a sheet between the transducers
    EXPECT_NEAR(average(), 96, 1);
    // A more sensitive receiver, and a receive-light word twice the factory's.
    h.scanner->SetDoubleFeedSensitivity(1.25);
    // 96 * 1.25 = 120.
    EXPECT_NEAR(average(), 120, 1);
    // The whole 64-byte block is read, two bytes are changed and all of it is written back, so the
    // other settings stay as they were.
    Bytes dfd = h.Vend(0x20, 64).dataIn;
    dfd[2] = static_cast<std::uint8_t>(32100 >> 8);
    dfd[3] = static_cast<std::uint8_t>(32100 & 0xFF);
    ASSERT_EQ(h.Vend(0x21, 64, dfd).status, ScsiStatus::Good);
    // Twice the factory's word doubles the 120.
    EXPECT_NEAR(average(), 240, 1);
    ASSERT_EQ(h.Run(H::Cdb10(0x31, 0, 0, 4)).status, ScsiStatus::Good);
    // With the path empty again both factors act on the first level: 107 * 1.25 * 2 = 267.5,
    // rounded to 268. This no longer fits in one byte.
    EXPECT_EQ(level(), 268);
}

TEST(VirtualScannerImageFaults, ASheetHeldAtTheRegistrationSensor)
{
    H h;
    EXPECT_EQ(h.scanner->PaperStatusWord() & 0x02000000u, 0u);
    // Sets the paper bit with no sheet loaded or fed, and clearing the switch must clear the bit
    // again.
    h.scanner->SetSheetAtRegistrationSensor(true);
    EXPECT_NE(h.scanner->PaperStatusWord() & 0x02000000u, 0u);
    h.scanner->SetSheetAtRegistrationSensor(false);
    EXPECT_EQ(h.scanner->PaperStatusWord() & 0x02000000u, 0u);
}

} // namespace
} // namespace vscanner::test
