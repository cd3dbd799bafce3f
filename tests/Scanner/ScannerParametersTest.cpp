/*
 * Checks how the tool's parameters travel between the profile file, the parameter objects and the
 * scanner's settings. Each test gets its own profile in a temporary directory, installed for the
 * whole process. The save tests write with one scanner and read back with a second one, so the
 * values must really have passed through the file.
 */
#include "Scanner/ScannerKorvo.h"
#include "Scanner/ScannerParameters.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ScannerParametersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // path is valid only after the call.
        std::string tmpl = (fs::temp_directory_path() / "scanner-params-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        store = std::make_unique<platform::CProfileStore>(dir / "tool.ini");
        platform::SetAppProfile(store.get());
    }
    void TearDown() override
    {
        // The process holds a plain pointer to the store, so it is detached before the store is
        // destroyed. The directory goes last.
        platform::SetAppProfile(nullptr);
        store.reset();
        fs::remove_all(dir);
    }

    // Gives an empty string when the file does not exist.
    std::string FileText() const
    {
        std::ifstream in(store->File());
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
    std::unique_ptr<platform::CProfileStore> store;
};

TEST_F(ScannerParametersTest, AbsentValuesGiveTheDefaultsAndNothingIsWrittenUnchanged)
{
    CScannerKorvo s;
    s.LoadParameters();
    const CScannerParameters& p = s.Parameters();
    EXPECT_EQ(p.GetSection(), "Scanner");
    const std::pair<const CZamArchiveLong*, int> defaults[] = {
        {&p.offsetTarget, 70},   {&p.gainTarget1, 3904},  {&p.sp1Target2, 3072},   {&p.sensorCheckLevelB, 600},
        {&p.sp1Min, 113},        {&p.offsetMin, 10},      {&p.ledDefault, 1023},   {&p.resistDetectHeight, 10},
        {&p.windowWidth, 5104},  {&p.scanningSide, 1},    {&p.rgbDefault, 16},     {&p.dfdTarget, 96},
        {&p.dfdPaper, 150},      {&p.dfdTargetLightRange, 2},
    };
    for (const auto& [value, def] : defaults)
        EXPECT_EQ(value->Get(), def) << value->GetKey();
    EXPECT_EQ(p.logFile.Get(), "");
    s.SaveChangedParameters();
    // Saving with nothing changed must not even create the file.
    EXPECT_FALSE(fs::exists(store->File()));
}

TEST_F(ScannerParametersTest, OnlyChangedValuesAreWrittenAndComeBack)
{
    {
        CScannerKorvo s;
        s.LoadParameters();
        s.Parameters().gainDefault.Set(21);
        s.Parameters().checkerLogFile.Set("/tmp/checker.log");
        // Changed in memory, but SaveChangedParameters leaves this one out, so the second scanner
        // sees its default of 100 again.
        s.Parameters().dfdThickness.Set(55); // never saved
        s.SaveChangedParameters();
    }
    const std::string text = FileText();
    EXPECT_NE(text.find("Gain Default=21"), std::string::npos) << text;
    EXPECT_NE(text.find("Checker Log File="), std::string::npos) << text;
    EXPECT_EQ(text.find("DFD Default Thickness"), std::string::npos) << text;
    // Loaded but not changed, so its key must not appear.
    EXPECT_EQ(text.find("Offset Default"), std::string::npos) << text;

    CScannerKorvo again;
    again.LoadParameters();
    EXPECT_EQ(again.Parameters().gainDefault.Get(), 21);
    EXPECT_EQ(again.Parameters().checkerLogFile.Get(), "/tmp/checker.log");
    EXPECT_EQ(again.Parameters().dfdThickness.Get(), 100);
}

TEST_F(ScannerParametersTest, SaveParametersTakesTheCurrentSettings)
{
    CScannerKorvo s;
    s.LoadParameters();
    s.xResolution = 300;
    s.yResolution = 600; // unchanged: stays out of the profile
    s.width = 2480;
    s.length = 3508;
    s.duplex = 0;
    s.composition = 5;
    s.scanSource = 0x20;
    // Copies the current settings into the parameters first and then writes those that differ from
    // what was loaded; a plain assignment to a setting does not reach the profile by itself.
    s.SaveParameters();

    CScannerKorvo again;
    again.LoadParameters();
    const CScannerParameters& p = again.Parameters();
    EXPECT_EQ(p.xResolution.Get(), 300);
    EXPECT_EQ(p.windowWidth.Get(), 2480);
    EXPECT_EQ(p.windowLength.Get(), 3508);
    EXPECT_EQ(p.scanningSide.Get(), 0);
    EXPECT_EQ(p.compoDefault.Get(), 5);
    EXPECT_EQ(p.rgbDefault.Get(), 0x20);
    EXPECT_EQ(FileText().find("YResolution"), std::string::npos);

    // The defaults the next connection applies come from these values.
    again.SetDefaultScanSettings();
    EXPECT_EQ(again.xResolution, 300);
    EXPECT_EQ(again.width, 2480);
    // One byte per pixel of width, whatever the bits per sample say.
    EXPECT_EQ(again.bytesPerLine, 2480);
    EXPECT_EQ(again.composition, 5);
    // The stored RGB default is 20h by now, yet the scan source is set to 10h: this setting does
    // not come back from the profile.
    EXPECT_EQ(again.scanSource, 0x10);
}

TEST_F(ScannerParametersTest, DefaultsFillTheGainOffsetAndLedBlocks)
{
    CScannerKorvo s;
    s.LoadParameters();
    s.Parameters().gainDefault.Set(0x1F0);  // only the low byte is taken
    s.Parameters().ledDefault.Set(0x12345); // only the low 16 bits
    // Index 6 is not covered by the LED default. It is set in the gray block only, to show below
    // that it survives and is carried into the current block.
    s.led[CSetting::kLedGray][1][6] = 77;
    s.ApplyParameterDefaults();
    EXPECT_EQ(s.gain[0][0], 0xF0);
    EXPECT_EQ(s.gain[0][2], 0xF0);
    // The edges of the filled range: the gain default reaches index 2 but not 3, the offset
    // default index 1 but not 2.
    EXPECT_EQ(s.gain[0][3], 0);
    EXPECT_EQ(s.offset[0][1], 3);
    EXPECT_EQ(s.offset[0][2], 0);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(s.led[CSetting::kLedGray][side][2], 0x2345);
        EXPECT_EQ(s.led[CSetting::kLedGray][side][3], 0);
        EXPECT_EQ(s.led[CSetting::kLedCurrent][side][0], 0x2345);
    }
    EXPECT_EQ(s.led[CSetting::kLedCurrent][1][6], 77);

    tagSETTING copy{};
    // With a record passed in, the defaults go to that record. It started as all zeros, so the 77
    // can only come from the scanner's own LED block.
    EXPECT_EQ(s.SetDefaultScanSettings(&copy), 0);
    EXPECT_EQ(copy.led[CSetting::kLedCurrent][1][6], 77);
}

} // namespace
