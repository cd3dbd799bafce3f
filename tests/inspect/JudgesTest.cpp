/*
 * Checks the decisions behind the inspection pages without opening a page. CHoldDetector and
 * CLevelJudge keep state between samples, so DetectedAt and Judge feed them a constant input on an
 * artificial tick count and report the sample at which the answer changed. The page classes are
 * tested through static functions that turn raw bytes, pixel sums, version strings or settings
 * into a result. Settings come from a temporary file that lives as long as its SettingsFile
 * object.
 */
#include "inspect/HoldDetector.h"
#include "inspect/InspectSettings.h"
#include "inspect/LevelJudge.h"
#include "inspect/PspCmosCheckDlg.h"
#include "inspect/PspFirmwareVersionCheckDlg.h"
#include "inspect/PspSensorCheckDlg.h"
#include "inspect/PspUssCheckDlg.h"
#include "pipeline/core/SumBuf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The sample at which a bit held set from tick 1000 on, one sample every step ms, is first
// detected (1-based); 0 when never within limit samples.
int DetectedAt(CHoldDetector& d, std::uint32_t bit, std::uint32_t step, int limit)
{
    // Sample i is taken at tick 1000 + (i - 1) * step, so the time held at sample i is (i - 1) *
    // step.
    for (int i = 1; i <= limit; ++i)
        if (d.Update(bit, 1000 + static_cast<std::uint32_t>(i - 1) * step) & bit)
            return i;
    return 0;
}

TEST(HoldDetector, NeedsMoreSamplesThanTheThresholdAndMoreTimeThanTheHold)
{
    // Fast samples: the count decides (the seventh with a threshold of 5); slow ones: the time.
    CHoldDetector fast(1000, 5);
    // The first sample only starts the history; the seventh is the sixth after it, and 6 > 5. The
    // time was already enough at the fifth sample, after 1200 ms.
    EXPECT_EQ(DetectedAt(fast, 1u << 31, 300, 20), 7);
    CHoldDetector slow(1000, 5);
    // Sample 101 stands at exactly 1000 ms and is not enough, because the hold time must be
    // exceeded.
    EXPECT_EQ(DetectedAt(slow, 1u << 31, 10, 200), 102); // 101 x 10 ms > 1000 ms
}

TEST(HoldDetector, AClearSampleStartsTheBitsHistoryAgain)
{
    // With a hold of 0 and a threshold of 2, a bit is reported at its fourth set sample in a row.
    CHoldDetector d(0, 2);
    const std::uint32_t a = 1u << 24, b = 1u << 26;
    d.Update(a | b, 1);
    d.Update(a | b, 2);
    d.Update(a, 3); // b released once
    // Bit a is at its fourth sample here, while b starts over at this tick and needs 4, 5, 6 and
    // 7. The histories are separate, so releasing b must not delay a.
    EXPECT_EQ(d.Update(a | b, 4), a);
    EXPECT_EQ(d.Update(a | b, 5), a);
    EXPECT_EQ(d.Update(a | b, 6), a);
    EXPECT_EQ(d.Update(a | b, 7), a | b);
}

TEST(SensorPage, StatusWordAndModelGroups)
{
    const std::uint8_t bytes[] = {0x87, 0x00, 0x04, 0x01};
    // The first byte is the highest. Bytes beyond the given length count as zero, so a short
    // answer still yields a full 32-bit word.
    EXPECT_EQ(CPspSensorCheckDlg::StatusWord(bytes, 4), 0x87000401u);
    EXPECT_EQ(CPspSensorCheckDlg::StatusWord(bytes, 2), 0x87000000u);
    EXPECT_EQ(CPspSensorCheckDlg::StatusWord(nullptr, 0), 0u);
    // The flags are tried from left to right and the first true one decides. This mask picks bits
    // 31, 26, 25, 24 and 10, so of the status word above only bit 0 would be masked out. With no
    // flag set the mask is 0 and no bit is watched.
    EXPECT_EQ(CPspSensorCheckDlg::GroupOf(true, true, true).mask, 0x87000400u); // the third group first
    EXPECT_EQ(CPspSensorCheckDlg::GroupOf(false, true, true).monitoringTime, 500);
    EXPECT_EQ(CPspSensorCheckDlg::GroupOf(false, false, true).mask, 0xE7000000u);
    EXPECT_EQ(CPspSensorCheckDlg::GroupOf(false, false, false).mask, 0u);
}

// Feeds one (sonic, noise) every step ms from tick 1000: the sample (1-based) at which the
// judge decided and how; {0, 1} when it never did within limit samples.
std::pair<int, int> Judge(CLevelJudge& j, std::uint8_t sonic, std::uint8_t noise, std::uint32_t step, int limit)
{
    for (int i = 1; i <= limit; ++i) {
        const int r = j.Update(sonic, noise, 1000 + static_cast<std::uint32_t>(i - 1) * step);
        // 1 means undecided, 0 passed and -1 failed; the first result other than 1 ends the
        // feeding.
        if (r != 1)
            return {i, r};
    }
    return {0, 1};
}

TEST(LevelJudge, PassesFailsAndNeverFailsWhileInRange)
{
    struct Case {
        const char* what;
        CLevelJudge::Limits limits;
        std::uint8_t sonic, noise;
        std::uint32_t step;
        std::pair<int, int> decided;
    };
    const CLevelJudge::Limits defaults;
    CLevelJudge::Limits group3 = defaults;
    // Only the lower sonic limit applies, so 255 passes here although it fails with the defaults.
    group3.sonicMinOnly = true;
    CLevelJudge::Limits wide = defaults;
    // A sample is one byte, so once the limit is 255 no sonic value can be too high.
    wide.sonicMax = 300; // clamped to 255
    CLevelJudge::Limits slowPass = defaults;
    // The last of the 1000 samples comes at 999 x 250 = 249750 ms, well short of this hold.
    slowPass.passHoldMs = 1000000; // more than the 1000 samples of 250 ms
    // Both conditions must be exceeded, counted from the first sample. At 250 ms the 2000 ms are
    // over by sample 10, so the sample count decides at 12; at 10 ms the time decides, with 201 x
    // 10 = 2010 ms. Failing works alike: sample 52 is the 51st after the first, and 501 x 10 =
    // 5010 ms gives sample 502.
    const std::vector<Case> cases = {
        {"defaults, fast samples: the twelfth", defaults, 128, 10, 250, {12, 0}},
        {"defaults, slow to pass: more than 2000 ms", defaults, 128, 10, 10, {202, 0}},
        {"noise out of range fails after 5000 ms and 50 samples", defaults, 128, 21, 10, {502, -1}},
        {"sonic too low fails", defaults, 96, 6, 200, {52, -1}},
        {"255 is in range on the third group", group3, 255, 10, 250, {12, 0}},
        {"255 is above the default maximum", defaults, 255, 10, 250, {52, -1}},
        {"a maximum of 300 is 255", wide, 255, 10, 250, {12, 0}},
        {"in range but the hold not yet over: never fails", slowPass, 128, 10, 250, {0, 1}},
    };
    for (const Case& c : cases) {
        // A fresh judge for each case, since the history of the previous one would move the
        // deciding sample.
        CLevelJudge j(c.limits);
        EXPECT_EQ(Judge(j, c.sonic, c.noise, c.step, 1000), c.decided) << c.what;
    }
}

TEST(CmosPage, ChannelFailsAboveTheRateAndCountsPerChannel)
{
    // 5 % of 5104 is 255.2, so 256 pixels are too many and 255 are still accepted.
    EXPECT_TRUE(CPspCmosCheckDlg::ChannelFails(256, 5104, 5));
    EXPECT_FALSE(CPspCmosCheckDlg::ChannelFails(255, 5104, 5));
    CSumBuf profile(6 * 4);
    // Channel k of pixel i at k * 4 + i; channel 0 lit (1600..3200), the others dark (0..960).
    const std::uint32_t values[6][4] = {{2000, 1599, 3201, 2000}, {0, 960, 961, 0}, {}, {}, {}, {5000, 0, 0, 0}};
    for (std::size_t k = 0; k < 6; ++k)
        for (std::size_t i = 0; i < 4; ++i)
            profile[k * 4 + i] = values[k][i];
    std::array<CPspCmosCheckDlg::Range, 6> ranges;
    ranges.fill({0, 960});
    ranges[0] = {1600, 3200};
    EXPECT_EQ(CPspCmosCheckDlg::CountOutOfRange(profile, ranges), (std::array<std::uint32_t, 6>{2, 1, 0, 0, 0, 1}));
}

// Writes a settings file and removes it at the end of the scope. The name depends on the process
// alone, so two objects alive at once would share one file; each test here keeps just one.
struct SettingsFile {
    explicit SettingsFile(const std::string& text)
    {
        file = std::filesystem::temp_directory_path() / ("inspect-test-" + std::to_string(getpid()) + ".ini");
        std::ofstream(file) << text;
    }
    ~SettingsFile() { std::filesystem::remove(file); }
    std::filesystem::path file;
};

TEST(FirmwarePage, ComparesExactlyAndLeavesTheUltrasonicModuleOutWithoutTheSensor)
{
    // The doubled backslash puts the four characters \x20 into the file, and the settings reader
    // turns them into a blank. The expected USB version is therefore "3.10 ", which an exact
    // comparison must tell from "3.10".
    SettingsFile s("[Firmware Version Check]\nMAIN=0.13\nDFD SUB=1.05\nUSB=3.10\\x20\n");
    const CInspectSettings settings(s.file);
    const CPspFirmwareVersionCheckDlg::Modules modules = {
        {"MAIN", "0.13"}, {"DFD SUB", "1.04"}, {"USB", "3.10"}, {"IMAGE PROC", "1.20"}};
    bool failed = false;
    EXPECT_EQ(CPspFirmwareVersionCheckDlg::Report(modules, settings, true, failed),
              "Firmware Version Check\r\n"
              "MAIN = 0.13 ............. OK!\r\n"
              "DFD SUB = 1.04 ########NG########\r\n"
              "USB = 3.10 ########NG########\r\n"         // the expected value ends in a blank
              "IMAGE PROC = 1.20 ########NG########\r\n"); // no entry: "????"
    EXPECT_TRUE(failed);
    // failed is still true from the first report, so the check below also proves that Report
    // clears it. DFD SUB would fail on its version, but without the sensor it is neither compared
    // nor listed.
    EXPECT_EQ(CPspFirmwareVersionCheckDlg::Report({{"MAIN", "0.13"}, {"DFD SUB", "1.04"}}, settings, false, failed),
              "Firmware Version Check\r\nMAIN = 0.13 ............. OK!\r\n");
    EXPECT_FALSE(failed);
}

TEST(UssPage, LimitsFromTheSettingsWithTheModelsDefaults)
{
    // Only two limits are given; the noise limit has no entry, so it shows the default, which
    // depends on the model flag: 20 or 40.
    SettingsFile s("[USS Check]\nLevel.Max=300\nChataCount=3\n");
    const auto l = CPspUssCheckDlg::ReadLimits(CInspectSettings(s.file), false);
    EXPECT_EQ(l.sonicMax, 300); // the judge clamps it
    EXPECT_EQ(l.passSamples, 3u);
    EXPECT_EQ(l.noiseMax, 20);
    const auto g3 = CPspUssCheckDlg::ReadLimits(CInspectSettings(s.file), true);
    EXPECT_EQ(g3.noiseMax, 40);
    EXPECT_TRUE(g3.sonicMinOnly);
}

} // namespace
