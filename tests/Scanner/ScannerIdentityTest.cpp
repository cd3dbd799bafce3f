/*
 * Runs the scanner class against a virtual device to check what a connection learns and which
 * route it takes. Connecting checks readiness, reads the inquiry text and then page F0h; model,
 * revision, boot state and default settings follow from these. The width and line-size tests then
 * change the resolution or the fields on a connected scanner. The last group opens devices by
 * name, where the still-image path comes first and the SCSI path is the fallback.
 */
#include "Scanner/ScannerKorvo.h"
#include "VirtualScannerRig.h"

#include <gtest/gtest.h>

#include <chrono>

using vscanner::Model;
using vscanner::ScannerConfig;
using vscanner::SensorLayout;

namespace {

using Rig = VirtualScannerRig<CScannerKorvo>;

// Only model, layout and revision are set; the other fields keep the defaults of ScannerConfig.
ScannerConfig Config(Model model, SensorLayout layout = SensorLayout::A, const char* revision = "0.13")
{
    ScannerConfig c;
    c.model = model;
    c.layout = layout;
    c.mainRevision = revision;
    return c;
}

// A device to simulate, by model and revision, and the identity the scanner should report for it.
struct IdentityCase {
    Model model;
    const char* revision;
    const char* modelName;
    const char* boardPart;
    bool group1, group2, group3;
};

TEST(ScannerIdentity, EveryModelIsIdentifiedWithRevisionAndBoardPart)
{
    const IdentityCase cases[] = {
        {Model::QF7410A, "0.13", "QF-7410A", "PB7-2301", true, false, false},
        {Model::QF7010A, "0.08", "QF-7010A", "PB7-2302", true, false, false},
        {Model::QFM845, "1.02", "QF-M845", "PB7-2303", false, false, true},
        {Model::QFM850, "0.13", "QF-M850", "PB7-2304", true, true, false},
        {Model::QFM840, "0.12", "QF-M840", "PB7-2305", true, true, false},
        {Model::QF8010A, "0.13", "QF-8010A", "PB7-????", false, false, false},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.modelName);
        Rig rig(Config(c.model, SensorLayout::A, c.revision));
        ASSERT_TRUE(rig.Connect());
        const CScannerKorvo& s = *rig.scanner;
        EXPECT_EQ(s.GetDeviceName(), "STI\\" + rig.device->Identity().friendlyName);
        EXPECT_EQ(s.GetModelName(), c.modelName);
        EXPECT_EQ(s.GetFirmwareRevision(), c.revision);
        // The standard inquiry fields: 8 characters of vendor, 16 of product and 4 of revision
        // make 28.
        EXPECT_EQ(s.GetInquiryText().size(), 28u);
        EXPECT_EQ(s.GetBoardPartNumber(), c.boardPart);
        // "MAIN" gives the same answer for each model here, while "SUB" gives the same as no
        // argument.
        EXPECT_EQ(s.GetBoardPartNumber("MAIN"), "PK2-????");
        EXPECT_EQ(s.GetBoardPartNumber("SUB"), c.boardPart);
        EXPECT_FALSE(s.IsBootMode());
        EXPECT_TRUE(s.IsMainFirmware());
        EXPECT_EQ(s.IsModelGroup1(), c.group1);
        EXPECT_EQ(s.IsModelGroup2(), c.group2);
        EXPECT_EQ(s.IsModelGroup3(), c.group3);
        // Page F0h and the default settings from the parameters' defaults.
        EXPECT_EQ(s.size, 596);
        EXPECT_EQ(s.baseXResolution, 600);
        EXPECT_EQ(s.maxWidth, 5616);
        EXPECT_EQ(s.xResolution, 600);
        EXPECT_EQ(s.width, 5104);
        // The defaults set this to the width itself. It is not the result of BytesPerLine, which
        // for two sides of 12 bits would be 5104 * 24 / 8 = 15312.
        EXPECT_EQ(s.bytesPerLine, 5104);
        EXPECT_EQ(s.bitsPerSample, 12);
        EXPECT_EQ(s.scanSource, 0x10);
        EXPECT_NE(s.GetFlashMap(), nullptr);
    }
}

TEST(ScannerIdentity, BoardPartNumberNeedsTheWholeProductField)
{
    CScannerKorvo s; // never connected: no inquiry text
    // The number depends on the product field, so without inquiry text it is empty; "MAIN" does
    // not need the text and still gets its answer.
    EXPECT_EQ(s.GetBoardPartNumber(), "");
    EXPECT_EQ(s.GetBoardPartNumber("MAIN"), "PK2-????");
}

// The sensor layout is a property of the simulated device, the layout code a setting of the tool.
// They are separate columns because the width depends on both.
struct WidthCase {
    Model model;
    SensorLayout layout;
    int layoutCode;
    std::int32_t at300, at600, at200;
};

TEST(ScannerIdentity, FullWidthLeavesOutTheUnusedSensorEdges)
{
    // Layout A has 5616 pixels at 600 dpi, layout B 5184. At 600 dpi 512 are left out, or 80 for
    // the second model group with code 2: 5184 - 80 = 5104, but 5184 - 512 = 4672 with code 0. At
    // 300 dpi both numbers halve; at 200 dpi nothing is left out, so 5616 / 3 = 1872.
    const WidthCase cases[] = {
        {Model::QF7410A, SensorLayout::A, 0, 2552, 5104, 1872},
        {Model::QF7410A, SensorLayout::A, 2, 2552, 5104, 1872}, // layout code alone changes nothing
        {Model::QFM845, SensorLayout::A, 2, 2552, 5104, 1872},
        {Model::QFM850, SensorLayout::B, 2, 2552, 5104, 1728},
        {Model::QFM840, SensorLayout::B, 2, 2552, 5104, 1728},
        {Model::QFM840, SensorLayout::B, 0, 2336, 4672, 1728},
        {Model::QFM850, SensorLayout::A, 0, 2552, 5104, 1872},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model) * 10 + c.layoutCode);
        Rig rig(Config(c.model, c.layout));
        ASSERT_TRUE(rig.Connect());
        rig.scanner->SetSensorLayout(c.layoutCode);
        const std::pair<int, std::int32_t> expected[] = {{300, c.at300}, {600, c.at600}, {200, c.at200}};
        for (const auto& [dpi, width] : expected) {
            rig.scanner->SetResolution(static_cast<std::uint16_t>(dpi), static_cast<std::uint16_t>(dpi));
            EXPECT_EQ(rig.scanner->GetFullWidth(), width) << dpi << " dpi";
        }
    }
}

TEST(ScannerIdentity, ResolutionSetsWidthLengthAndBytesPerLine)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    CScannerKorvo& s = *rig.scanner;
    // The width becomes the full sensor width at the new resolution, 5616 * 300 / 600 = 2808, with
    // no edges taken off. The length follows the second argument: 200 * 23622 / 600 = 7874.
    s.SetResolution(300, 200);
    EXPECT_EQ(s.width, 2808);
    EXPECT_EQ(s.length, 200 * 23622 / 600);
    // Both sides by default, 12 bits per sample: 2 * 2808 * 12 bits, a multiple of 16.
    EXPECT_EQ(s.duplex, 1);
    EXPECT_EQ(s.bytesPerLine, 8424);
    s.channels = 3;
    s.bitsPerSample = 8;
    // 2 * 8 * 7 = 112 bits -> 14 bytes; 2 * 8 * 5 = 80 -> 10; 3 channels each.
    EXPECT_EQ(s.BytesPerLine(7), 42);
    EXPECT_EQ(s.BytesPerLine(5), 30);
    // BytesPerLine works from the current fields, so plain assignments are enough to change its
    // result.
    s.duplex = 0;
    s.bitsPerSample = 1;
    s.channels = 1;
    EXPECT_EQ(s.BytesPerLine(17), 4); // 17 bits round up to 32
}

TEST(ScannerIdentity, BootProgramIsRecognisedByItsRevision)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    // The running connection does not pick up the new state; revision and mode are read again by
    // the second Connect, after virtual time has passed the busy period.
    rig.scanner->EnterBootMode();
    rig.clock.Advance(std::chrono::seconds(2)); // the device is busy while it switches
    ASSERT_TRUE(rig.Connect());
    const CScannerKorvo& s = *rig.scanner;
    EXPECT_EQ(s.GetFirmwareRevision(), "B1.0");
    EXPECT_TRUE(s.IsBootMode());
    EXPECT_FALSE(s.IsMainFirmware());
    // The settings stay cleared in the boot program; the flash map is there.
    EXPECT_EQ(s.size, 596);
    EXPECT_EQ(s.xResolution, 0);
    EXPECT_EQ(s.maxWidth, 0);
    EXPECT_NE(s.GetFlashMap(), nullptr);
}

TEST(ScannerIdentity, FailingPageF0hMeansBootProgram)
{
    Rig rig;
    // Test unit ready, inquiry, then page F0h.
    rig.device->FailCommandNumber(3, {5, 0x24, 0x00});
    ASSERT_TRUE(rig.Connect());
    EXPECT_TRUE(rig.scanner->IsBootMode());
    EXPECT_EQ(rig.scanner->GetFirmwareRevision(), "0.13");
    EXPECT_EQ(rig.scanner->xResolution, 0);
}

TEST(ScannerIdentity, ReconnectAfterBootEntryTakesTheModeBits)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    const std::size_t before = rig.target.Count();
    // With an argument the caller states the mode: 3 means boot program and 1 does not, so the bit
    // of value 2 makes the difference.
    ASSERT_TRUE(rig.scanner->Connect(3));
    EXPECT_TRUE(rig.scanner->IsBootMode());
    // Only the readiness check: no identification.
    ASSERT_EQ(rig.target.Count(), before + 1);
    EXPECT_EQ(rig.target.Last().cdb[0], 0x00);
    ASSERT_TRUE(rig.scanner->Connect(1));
    EXPECT_FALSE(rig.scanner->IsBootMode());
}

TEST(ScannerConnect, FallsBackToTheScsiPathWhenOnlyAnAspiCandidateMatches)
{
    Rig rig;
    // Makes the same virtual device reachable by the SCSI path as well, at target 3.
    rig.sg.nodes.push_back({0, 3, &rig.target});
    CScannerKorvo& s = *rig.scanner;

    EXPECT_FALSE(s.ConnectByName("STI\\NORVANE QF-9999"));
    EXPECT_FALSE(s.IsOpen());
    // The SCSI path probed the device with its readiness check and inquiry, and found no
    // "ASPI\\" candidate to match.
    std::vector<std::uint8_t> probed;
    for (const WireCommand& w : rig.target.Sent())
        probed.push_back(w.cdb[0]);
    // 00h is test unit ready and 12h is inquiry. Nothing was connected before, so the probe
    // accounts for the whole list.
    EXPECT_EQ(probed, (std::vector<std::uint8_t>{0x00, 0x12}));

    ASSERT_TRUE(s.ConnectByName("ASPI\\NORVANE QF-7410A"));
    EXPECT_EQ(s.UseStillImage, 0);
    // The "ASPI\\" prefix is dropped from the stored name, unlike "STI\\", which stays part of it.
    EXPECT_EQ(s.GetDeviceName(), "NORVANE QF-7410A");
    EXPECT_EQ(s.GetModelName(), "QF-7410A");
    EXPECT_FALSE(s.GetStillImageTransport().IsOpen());
    EXPECT_EQ(s.GetScsiTransport().GetTargetId(), 3);
    // On the SCSI path the expected answer is FFFFh.
    EXPECT_EQ(s.QueryDriverValue(), 0xFFFFu);
    s.GetTotalCount(); // commands now take the SCSI path
    EXPECT_EQ(rig.sg.Executions().back().cdb, (std::vector<std::uint8_t>{0x28, 0, 0x8C, 0, 0, 0, 0, 0, 0x80, 0}));
}

TEST(ScannerConnect, NoDeviceOnEitherPathLeavesTheNameUnchanged)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    // A copy, taken while connected, so that the failed attempt below has something to be compared
    // with.
    const std::string name = rig.scanner->GetDeviceName();
    rig.scanner->Close();
    rig.device->Unplug();
    EXPECT_FALSE(rig.scanner->ConnectByName("ASPI\\NORVANE QF-7410A")); // no SCSI device either
    EXPECT_FALSE(rig.scanner->GetStillImageTransport().IsOpen());
    EXPECT_EQ(rig.scanner->GetDeviceName(), name);
}

TEST(ScannerConnect, SelectDeviceKeepsTheNameOnlyWhenPresent)
{
    Rig rig;
    EXPECT_TRUE(rig.scanner->SelectDevice("STI\\NORVANE QF-7410A"));
    EXPECT_EQ(rig.scanner->GetCandidateNames(), std::vector<std::string>{"STI\\NORVANE QF-7410A"});
    EXPECT_FALSE(rig.scanner->SelectDevice("STI\\NORVANE QF-M845"));
    // A failed selection also drops the candidate kept by the successful one before it.
    EXPECT_TRUE(rig.scanner->GetCandidateNames().empty());
    EXPECT_FALSE(rig.scanner->IsOpen());
}

} // namespace
