#include "Scanner/ScannerParameters.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

using P = CScannerParameters;

class ScannerParametersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "scanparams-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_store.emplace(m_dir, platform::kAppProfileName);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    platform::CProfileStore& Store() { return *m_store; }

    std::filesystem::path m_dir;
    std::optional<platform::CProfileStore> m_store;
};

TEST_F(ScannerParametersTest, EmptyProfileGivesTheDefaults)
{
    struct Case {
        P::Id id;
        std::int32_t def;
    };
    P p;
    p.Load(Store());
    EXPECT_EQ(p.GetSection(), "Scanner");
    for (const Case& c : {Case{P::OffsetTarget, 70}, Case{P::GainTarget1, 3904}, Case{P::SP1Target2, 3072},
                          Case{P::SensorCheckLevelB, 600}, Case{P::SP1Min, 113}, Case{P::GainDefault, 15},
                          Case{P::OffsetDefault, 3}, Case{P::LEDDefault, 1023}, Case{P::WindowWidthDefault, 5104},
                          Case{P::RGBDefaultValue, 16}, Case{P::DfdDefaultTargetLightRange, 2}}) {
        EXPECT_EQ(p.Get(c.id), c.def) << P::Definition(c.id).key;
        EXPECT_FALSE(p.IsChanged(c.id));
    }
    EXPECT_EQ(p.GetString(P::LogFile), "");
    EXPECT_EQ(p.GetString(P::CheckerLogFile), "");
}

TEST_F(ScannerParametersTest, LoadsEveryKeyFromTheScannerSection)
{
    // Values unlike any default, written under the exact keys the profile holds.
    for (int i = 0; i < P::kCount; ++i) {
        const auto& d = P::Definition(static_cast<P::Id>(i));
        if (d.isString)
            ASSERT_TRUE(Store().WriteString("Scanner", d.key, std::string("file-") + std::to_string(i)));
        else
            ASSERT_TRUE(Store().WriteInt("Scanner", d.key, 10000 + i));
    }
    P p;
    p.Load(Store());
    for (int i = 0; i < P::kCount; ++i) {
        const auto id = static_cast<P::Id>(i);
        if (P::Definition(id).isString)
            EXPECT_EQ(p.GetString(id), "file-" + std::to_string(i));
        else
            EXPECT_EQ(p.Get(id), 10000 + i) << P::Definition(id).key;
    }
    EXPECT_EQ(P::Definition(P::RGBDefaultValue).key, std::string("RGB Defalut Value"));
}

TEST_F(ScannerParametersTest, SavesOnlyChangedValuesAndNeverTheDoubleFeedDefaults)
{
    P p;
    p.Load(Store());
    ASSERT_TRUE(p.SaveChanged(Store()));
    EXPECT_FALSE(std::filesystem::exists(Store().File())) << "nothing changed, nothing written";

    p.Set(P::OffsetTarget, 70); // set to the loaded value: not a change
    p.Set(P::GainMax, 250);
    p.SetString(P::CheckerLogFile, "/var/tmp/check.log");
    p.Set(P::DfdDefaultTarget, 5);
    ASSERT_TRUE(p.SaveChanged(Store()));
    EXPECT_FALSE(Store().HasEntry("Scanner", "OffsetTarget"));
    EXPECT_EQ(Store().GetInt("Scanner", "Gain Max", -1), 250);
    EXPECT_EQ(Store().GetString("Scanner", "Checker Log File", "-"), "/var/tmp/check.log");
    EXPECT_FALSE(Store().HasEntry("Scanner", "DFD Default Target"));
    EXPECT_FALSE(Store().HasEntry("Scanner", "Log File"));

    P again;
    again.Load(Store());
    EXPECT_EQ(again.Get(P::GainMax), 250);
    EXPECT_EQ(again.Get(P::DfdDefaultTarget), 96);
}

TEST_F(ScannerParametersTest, SaveCopiesTheSevenScanSettingsFirst)
{
    P p;
    p.Load(Store());
    CSetting s;
    s.xResolution = 300;
    s.yResolution = 200;
    s.width = 2480;
    s.length = 3508;
    s.duplex = 0;
    s.composition = 5;
    s.scanSource = 0x20;
    s.bitsPerSample = 8; // not a parameter
    ASSERT_TRUE(p.Save(s, Store()));
    struct Case {
        const char* key;
        int value;
    };
    for (const Case& c : {Case{"XResolution", 300}, Case{"YResolution", 200}, Case{"Window Width Default", 2480},
                          Case{"Window Length Default", 3508}, Case{"Scanning Side", 0},
                          Case{"Compo Default Value", 5}, Case{"RGB Defalut Value", 0x20}})
        EXPECT_EQ(Store().GetInt("Scanner", c.key, -1), c.value) << c.key;
    EXPECT_FALSE(Store().HasEntry("Scanner", "Spp Default Value"));
}

TEST_F(ScannerParametersTest, NumbersAndTextsAreNotConfused)
{
    P p;
    EXPECT_THROW(p.Get(P::LogFile), std::invalid_argument);
    EXPECT_THROW(p.SetString(P::GainMax, "x"), std::invalid_argument);
    EXPECT_THROW(P::Definition(P::kCount), std::invalid_argument);
}

TEST(ScannerParameters, ApplyDefaults)
{
    P p;
    p.Set(P::GainDefault, 0x1234);   // low byte 34h
    p.Set(P::OffsetDefault, 0x0105); // low byte 05h
    p.Set(P::LEDDefault, 0x12345);   // low 16 bits 2345h
    CSetting s;
    std::memset(s.gain, 0xEE, sizeof s.gain);
    std::memset(s.offset, 0xEE, sizeof s.offset);
    for (auto& block : s.led)
        for (auto& side : block)
            for (auto& v : side)
                v = 0xEEEE;
    s.led[2][0][6] = 0x0077; // the gray LED array value reaches the current block unchanged
    s.led[2][1][4] = 0x0444;
    p.ApplyDefaults(s.gain, s.offset, s.led);

    EXPECT_EQ(std::vector<int>(s.gain[0], s.gain[0] + 4), (std::vector<int>{0x34, 0x34, 0x34, 0xEE}));
    EXPECT_EQ(std::vector<int>(s.offset[0], s.offset[0] + 3), (std::vector<int>{0x05, 0x05, 0xEE}));
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s.led[2][side][i], 0x2345);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(s.led[1][side][i], s.led[2][side][i]) << side << i;
    }
    EXPECT_EQ(s.led[1][0][6], 0x0077);
    EXPECT_EQ(s.led[1][1][4], 0x0444);
    EXPECT_EQ(s.led[0][0][0], 0xEEEE);
    EXPECT_EQ(s.gain[2][0], 0xEE);
}

TEST(ScannerParameters, DefaultScanSettings)
{
    struct Case {
        std::int32_t width, expected;
    };
    for (const Case& c : {Case{5104, 5104}, Case{5103, 5104}, Case{0, 0}, Case{1, 2}}) {
        P p;
        p.Set(P::WindowWidthDefault, c.width);
        CSetting s;
        std::memset(static_cast<tagSETTING*>(&s), 0x5A, sizeof(tagSETTING));
        EXPECT_EQ(p.ApplyDefaultScanSettings(s), c.expected);
        EXPECT_EQ(s.bytesPerLine, c.expected);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.xResolution, 600);
        EXPECT_EQ(s.yResolution, 600);
        EXPECT_EQ(s.length, 1000);
        EXPECT_EQ(s.duplex, 1);
        EXPECT_EQ(s.composition, 2);
        EXPECT_EQ(s.bitsPerSample, 12);
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.reserved48[0], 0);
        EXPECT_EQ(s.reserved48[1], 0);
        EXPECT_EQ(std::vector<int>(s.filter, s.filter + 6), (std::vector<int>{0, 0, 0, 0, 0x5A, 0x5A}));
        EXPECT_EQ(s.scanSource, 0x10);
        EXPECT_EQ(s.scanMode, 0x5A5A5A5A); // untouched
    }
}

} // namespace
