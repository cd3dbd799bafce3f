/*
 * Drives the sensor monitor dialog against a simulated scanner and compares what it shows with
 * levels computed from the device's optics. A test queues steps in a driver and Run opens the
 * dialog modally, so the steps execute inside DoModal and the last one closes it. While
 * monitoring, a worker measures profiles and the dialog shows them on a timer of the virtual
 * clock; Tick moves that clock and delivers messages until one more profile appears. A changed
 * setting may reach the display one profile late, which TickUntil allows for. Two tests without a
 * dialog check the shading arithmetic and the LED text.
 */
#include "../service/ServiceRig.h"

#include "platform/Profile.h"
#include "tooldlg/LedValuesFile.h"
#include "tooldlg/MoniSnsDlg.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"
#include "vscanner/ScanSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace servicetest;
using namespace std::chrono_literals;
namespace automation = ui::automation;
namespace fs = std::filesystem;

namespace {

// These pick the current block of gain, offset and LED values, which the bars write and the
// expected levels are computed from. The colour and gray blocks are separate copies.
constexpr int kCur = CSetting::kGainCurrent;
constexpr int kLed = CSetting::kLedCurrent;

// One side's figures as the statistics texts show them.
struct Figures {
    // Minus one is no level the device gives, so a line that failed to parse cannot pass as a
    // measured zero.
    int max = -1, min = -1, avg = -1;
};

// Answers file dialogs with a path the test chooses; otherwise a step driver.
class FileDriver : public StepDriver {
public:
    std::optional<std::string> AnswerFileDialog(const ui::FileDialogRequest&) override { return path; }
    // Set before each click that opens a file dialog; the same value answers until the test
    // changes it.
    std::optional<std::string> path;
};

// Gives each test its own profile store, temporary folder and simulated scanner with uniform
// optics, so settings saved by one test cannot reach the next.
struct MoniSnsTest : ::testing::Test {
    MoniSnsTest()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/korvo-monisns-XXXXXX";
        folder = ::mkdtemp(pattern);
        profile = std::make_unique<platform::CProfileStore>(folder / "profile", platform::kAppProfileName);
        platform::SetAppProfile(profile.get());
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // The dialog keeps its LED file in the folder TMPDIR names, so this puts it where the
        // teardown removes it.
        const char* old = std::getenv("TMPDIR");
        savedTmp = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", folder.c_str(), 1);
        UniformOptics();
        rig.scanner->xResolution = 300;
        rig.scanner->channels = 3;
        // Working values the expectations below are computed from.
        for (int c = 0; c < 3; ++c) {
            // Indices 3 to 5 are the front side's colours and 6 to 8 the back's; Expected relies
            // on the same layout. The values differ from each other, for example gains 90, 100,
            // 110 in front and 120, 130, 140 behind, so a mixed-up index shows.
            rig.scanner->gain[kCur][3 + c] = static_cast<std::uint8_t>(90 + 10 * c);
            rig.scanner->gain[kCur][6 + c] = static_cast<std::uint8_t>(120 + 10 * c);
            rig.scanner->offset[kCur][3 + c] = static_cast<std::uint8_t>(8 + c);
            rig.scanner->offset[kCur][6 + c] = static_cast<std::uint8_t>(4 + c);
            rig.scanner->led[kLed][0][c] = static_cast<std::uint16_t>(1500 + 300 * c);
            rig.scanner->led[kLed][1][c] = static_cast<std::uint16_t>(1200 + 200 * c);
        }
    }
    ~MoniSnsTest() override
    {
        if (savedTmp)
            ::setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // The store is withdrawn as the application's profile before it is destroyed, so no
        // pointer to a dead object is left, and it goes before the folder it lives in.
        platform::SetAppProfile(nullptr);
        profile.reset();
        fs::remove_all(folder);
    }

    static ui::CWindowManager& Wm() { return ui::CWindowManager::Get(); }
    platform::VirtualClock& Clock() { return rig.backend.Clock(); }

    // Every pixel of a side alike, without noise or cross-talk, so each level is the
    // device's formula of one pixel.
    void UniformOptics()
    {
        // Starts from the device's present optics, so what is not set here, such as the LED
        // efficiencies, keeps its value. The backgrounds 0.5, 0.6 and 0.7 still differ by colour,
        // so swapped planes would be noticed. The copy stays in truth for Expected to compute
        // from.
        truth = rig.device->GetOpticsTruth();
        for (int s = 0; s < 2; ++s) {
            std::fill(truth.dark[s].begin(), truth.dark[s].end(), 40.0f);
            std::fill(truth.sensitivity[s].begin(), truth.sensitivity[s].end(), 1.0f);
            for (int c = 0; c < 3; ++c)
                std::fill(truth.background[s][c].begin(), truth.background[s][c].end(), 0.5f + 0.1f * c);
        }
        truth.crossTalkPlane = 0;
        truth.crossTalkSide = 0;
        truth.noise = false;
        rig.device->SetOpticsTruth(truth);
    }
    // The level the device gives a colour plane of a side under the scanner's working values.
    int Expected(int side, int plane, bool lit) const
    {
        // Reads the working values at the time of the call, so it follows a bar that was moved.
        // With the fixture's values, front plane 1 has offset 9 and LED 1800: the lit level before
        // gain is 40 - 9 x kOffsetStep + 1800 x efficiency x 0.6. Pixel 0 stands for the whole
        // line because the optics are uniform.
        const tagSETTING& s = *rig.scanner;
        const auto p = static_cast<std::size_t>(plane), sd = static_cast<std::size_t>(side);
        const double g = vscanner::FrontEndGain(s.gain[kCur][3 + 3 * side + plane]);
        double level = truth.dark[sd][0] - vscanner::kOffsetStep * s.offset[kCur][3 + 3 * side + plane];
        if (lit)
            level += s.led[kLed][side][plane] * truth.efficiency[sd][p] * truth.background[sd][p][0];
        // The gain multiplies the level after the offset has been taken off, and the result is
        // held in the 12-bit range, so a level below zero reads 0 and one too bright reads 4095.
        return static_cast<int>(std::lround(std::clamp(g * level, 0.0, 4095.0)));
    }

    // Time passes until the dialog has shown one more profile.
    void Tick(CMoniSnsDlg& dlg)
    {
        // Each pass moves the clock one timer period, delivers what was posted, and yields,
        // because the worker is a real thread and needs real time to finish its measurement.
        const long long before = dlg.Shown();
        const auto limit = std::chrono::steady_clock::now() + 20s; // only keeps a fault from hanging
        while (dlg.Shown() == before && std::chrono::steady_clock::now() < limit) {
            Clock().Advance(std::chrono::milliseconds(CMoniSnsDlg::kTimerPeriodMs));
            Wm().DeliverAll();
            std::this_thread::yield();
        }
        // Two profiles shown in one pass fail as well as none. A failed ASSERT leaves only this
        // helper, so the calling step still goes on.
        ASSERT_EQ(dlg.Shown(), before + 1) << "no profile was shown";
    }
    // Waits, without moving time, until the worker has measured count profiles (a real-time
    // limit only keeps a fault from hanging the test).
    static void WaitForMeasured(const CMoniSnsDlg& dlg, long long count)
    {
        // Running into the limit is not reported here; callers check Measured themselves
        // afterwards.
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (dlg.Measured() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
    }
    // Ticks until a profile measured with these settings is shown (at most two: one
    // measured before the change may come first).
    void TickUntil(CMoniSnsDlg& dlg, const MonitorSettings& wanted)
    {
        // When the profile on show already has the wanted settings, no time passes at all.
        for (int i = 0; i < 2 && !(dlg.LastShownSettings() == wanted); ++i)
            Tick(dlg);
        ASSERT_TRUE(dlg.LastShownSettings() == wanted) << "the new settings were not used";
    }
    static std::string Read(const std::string& target)
    {
        std::string text;
        // The automation calls return an error text, empty on success, so a failed read is
        // reported here with its target.
        EXPECT_EQ(automation::Read(target, text), "") << target;
        return text;
    }
    // The figures of each line of a statistics text, in order.
    static std::vector<Figures> Parse(const std::string& text)
    {
        std::vector<Figures> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            Figures f;
            char label = 0;
            // The 4 counts the label and three numbers. %d skips leading blanks, so figures padded
            // to a width, as in "Max =   0", are read too.
            EXPECT_EQ(std::sscanf(line.c_str(), "%c : Max = %d, Min = %d, Avg = %d", &label, &f.max, &f.min, &f.avg), 4)
                << line;
            out.push_back(f);
        }
        return out;
    }
    // Each plane's figures of both sides equal the device's level (the 12-bit rounding of the
    // averaged lines allows one step).
    void ExpectLevels(bool lit)
    {
        // 1016 holds the front side's text and 1017 the back's. Three lines a side are demanded,
        // so this suits colour mode only. Max, min and average are held to one level because the
        // pixels are alike.
        const std::vector<Figures> sides[2] = {Parse(Read("1016")), Parse(Read("1017"))};
        for (int s = 0; s < 2; ++s) {
            ASSERT_EQ(sides[s].size(), 3u);
            for (int p = 0; p < 3; ++p) {
                SCOPED_TRACE("side " + std::to_string(s) + " plane " + std::to_string(p));
                const int want = Expected(s, p, lit);
                const Figures& f = sides[s][static_cast<std::size_t>(p)];
                EXPECT_NEAR(f.max, want, 1);
                EXPECT_NEAR(f.min, want, 1);
                EXPECT_NEAR(f.avg, want, 1);
            }
        }
    }
    // The steps are queued first because DoModal does not return until the dialog has closed.
    // Closing is added as the last step, so a test's own steps must leave the dialog open and any
    // message box answered. An ASSERT inside a step leaves just that step, and a step that was not
    // reached shows in Left.
    void Run(CMoniSnsDlg& dlg, std::vector<std::function<void()>> steps, StepDriver* driver = nullptr)
    {
        ASSERT_TRUE(rig.connected);
        StepDriver& d = driver ? *driver : rig.driver;
        for (auto& s : steps)
            d.Then(s);
        d.Then([] { EXPECT_EQ(automation::Click("&Close"), ""); });
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        EXPECT_EQ(d.Left(), 0u);
        EXPECT_TRUE(Wm().Failures().empty());
    }
    // Takes the values from the device and not from the scanner object, so a check on them proves
    // that they were sent. Index 0 is the front side, 1 the back.
    std::array<vscanner::FrontEndSide, 2> DevicePage() const
    {
        return vscanner::DecodeAdjustPage(rig.device->AdjustPage());
    }

    fs::path folder;
    std::unique_ptr<platform::CProfileStore> profile;
    std::optional<std::string> savedTmp;
    ServiceRig rig;
    vscanner::OpticsTruth truth;
};

TEST(MoniSnsShade, SubtractsBlackScalesByTheCoefficientAndLimits)
{
    struct Case {
        std::uint32_t value, black, coefficient, shown;
    };
    // A value below black must give 0 and not wrap around, the arguments being unsigned. For 3000
    // the product is 2900 x 512 / 256 = 5800, so it is held at 4095. 1000 x 300 / 256 is 1171.875,
    // and the fraction is dropped.
    const Case cases[] = {
        {1200, 100, 512, 2200}, // (1200 - 100) x 512 / 256
        {90, 100, 512, 0},      // below black
        {100, 100, 512, 0},
        {3000, 100, 512, 4095}, // limited
        {356, 100, 256, 256},   // coefficient 1.0
        {1000, 0, 300, 1171},   // 1000 x 300 / 256, rounded down
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMoniSnsDlg::Shade(c.value, c.black, c.coefficient), c.shown)
            << c.value << " " << c.black << " " << c.coefficient;
}

TEST(MoniSnsLedFile, WritesEveryValueInOrderAndReadsItBack)
{
    CSetting s;
    // A different number for each field, so a value under the wrong heading shows: gains 10 to 12,
    // offsets 20 to 22, LEDs 1000 to 1005 in front and 2000 to 2005 behind.
    for (int i = 0; i < 3; ++i) {
        s.gain[kCur][i] = static_cast<std::uint8_t>(10 + i);
        s.offset[kCur][i] = static_cast<std::uint8_t>(20 + i);
    }
    for (int side = 0; side < 2; ++side)
        for (int v = 0; v < 6; ++v)
            s.led[kLed][side][v] = static_cast<std::uint16_t>(1000 * (side + 1) + v);
    const std::string text = ledvalues::Format(s);
    // Gain and offset alternate by index, but the LED headings do not follow the array: values 0
    // to 2 of both sides come first, then the opposite ones 3 to 5, so 2002 is followed by 1003.
    EXPECT_EQ(text, "Gain Front and Red\n10\nOffset Front and Red\n20\nGain Back and Blue\n11\n"
                    "Offset Back and Blue\n21\nGain Green\n12\nOffset Green\n22\n"
                    "LED Front Red\n1000\nLED Front Green\n1001\nLED Front Blue\n1002\n"
                    "LED Back Red\n2000\nLED Back Green\n2001\nLED Back Blue\n2002\n"
                    "LED Front Opposite Red\n1003\nLED Front Opposite Green\n1004\nLED Front Opposite Blue\n1005\n"
                    "LED Back Opposite Red\n2003\nLED Back Opposite Green\n2004\nLED Back Opposite Blue\n2005\n");
    CSetting back;
    // Eighteen is 3 gains, 3 offsets and 12 LED values.
    EXPECT_EQ(ledvalues::Apply(text, back), 18);
    EXPECT_EQ(std::memcmp(back.gain[kCur], s.gain[kCur], 3), 0);
    EXPECT_EQ(std::memcmp(back.offset[kCur], s.offset[kCur], 3), 0);
    EXPECT_EQ(std::memcmp(back.led[kLed], s.led[kLed], sizeof s.led[kLed]), 0);

    // Unknown keys are passed over with their values; a value that is no number sets nothing.
    CSetting partial;
    // The result counts the values that were set, here the two greens. That Offset Green is still
    // found shows that "many" was used up as the value of its key.
    EXPECT_EQ(ledvalues::Apply("Colour\n7\nGain Green\n40\nLED Back Blue\nmany\nOffset Green\n9\n", partial), 2);
    EXPECT_EQ(partial.gain[kCur][2], 40);
    EXPECT_EQ(partial.offset[kCur][2], 9);
    EXPECT_EQ(partial.led[kLed][1][2], 0);
}

TEST_F(MoniSnsTest, OpensAtTheScannersSettingsWithAResolutionItCannotShowAs200)
{
    struct Case {
        std::uint16_t resolution, channels;
        const char* shownResolution;
        const char* shownColour;
    };
    const Case cases[] = {{150, 1, "200", "Gray"}, {300, 3, "300", "Color"}, {600, 1, "600", "Gray"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        rig.scanner->xResolution = c.resolution;
        rig.scanner->channels = c.channels;
        // Set to values that opening has to replace: the checks below find duplex 1 and scanSource
        // 0x10. They are set again in each round because the dialog before has changed the same
        // scanner object.
        rig.scanner->duplex = 0;
        rig.scanner->scanSource = 0x20;
        // Differs from the back side's other LED values, so bar 1062 can only match if it stands
        // for index 4. A bar's text control has the bar's number plus 2000, here 3062.
        rig.scanner->led[kLed][1][4] = 5000;
        CMoniSnsDlg dlg;
        Run(dlg, {[&] {
            EXPECT_EQ(Read("1231"), c.shownResolution);
            EXPECT_EQ(Read("1232"), c.shownColour);
            EXPECT_EQ(dlg.Settings().resolution, std::stoi(c.shownResolution));
            EXPECT_EQ(dlg.Settings().channels, c.channels);
            EXPECT_EQ(dlg.Settings().scanMode, 253);
            EXPECT_EQ(rig.scanner->xResolution, std::stoi(c.shownResolution));
            EXPECT_EQ(rig.scanner->scanSource, 0x10);
            EXPECT_EQ(rig.scanner->duplex, 1);
            // Each bar stands at its value, with the value beside it.
            EXPECT_EQ(dlg.Item(1062).Pos(), 5000);
            EXPECT_EQ(Read("3062"), "5000");
            EXPECT_EQ(dlg.Item(1062).Max(), 8191);
            // 1008 stands for gain index 3, which the fixture sets to 90; the text 3048 further
            // down belongs to offset index 8, 4 + 2 = 6.
            EXPECT_EQ(dlg.Item(1008).Pos(), 90);
            EXPECT_EQ(dlg.Item(1008).Max(), 255);
            EXPECT_EQ(Read("3048"), "6");
            EXPECT_FALSE(dlg.Monitoring());
        }});
    }
}

TEST_F(MoniSnsTest, MonitorShowsTheDevicesLitAndDarkLevelsAndFollowsTheBars)
{
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(automation::Click("&Monitor"), "");
        ASSERT_TRUE(dlg.Monitoring());
        Tick(dlg);
        ExpectLevels(true);
        EXPECT_EQ(dlg.Item(1001).Graph().curves.size(), 3u) << "a curve per colour";
        EXPECT_EQ(dlg.Item(1001).Graph().maxValue, 4096);

        // A bar's value is used by the next measurement.
        dlg.InputScroll(1002, ui::ScrollCode::ThumbPosition, 2600);
        // The move reaches the working values at once. Expected then computes with 2600, so the
        // level check after the ticks fails if the shown profile was still measured with 1500.
        EXPECT_EQ(rig.scanner->led[kLed][0][0], 2600);
        EXPECT_EQ(Read("3002"), "2600");
        Tick(dlg); // may have been measured before the move
        Tick(dlg);
        ExpectLevels(true);

        // Black: the LEDs stay off.
        EXPECT_EQ(automation::Click("&Black"), "");
        // The three numbers are resolution, channels and scan mode; Black changes the mode from
        // 253 to 255. Each shown profile carries the settings it was measured with, so the wait
        // ends on the right profile and not on a fixed count.
        TickUntil(dlg, {300, 3, 255});
        ExpectLevels(false);

        // Gray: one curve and one line a side.
        EXPECT_EQ(automation::Click("&Black"), "");
        EXPECT_EQ(automation::Select("1232", "Gray"), "");
        TickUntil(dlg, {300, 1, 253});
        EXPECT_EQ(dlg.Item(1001).Graph().curves.size(), 1u);
        EXPECT_EQ(Parse(Read("1016")).size(), 1u);
        EXPECT_EQ(Read("1016").substr(0, 4), "F : ");
        EXPECT_EQ(Read("1017").substr(0, 4), "B : ");
        // Taken while the gray profile is on show, as the next TickUntil replaces it.
        const std::size_t graySize = dlg.LastShown().GetSize();
        EXPECT_EQ(automation::Select("1232", "Color"), "");
        TickUntil(dlg, {300, 3, 253});
        EXPECT_EQ(dlg.LastShown().GetSize(), graySize * 3) << "a colour profile holds three planes";

        // Switching off joins the worker; nothing more is shown.
        EXPECT_EQ(automation::Click("&Monitor"), "");
        EXPECT_FALSE(dlg.Monitoring());
        // Taken after the switch-off, so a profile shown before it took effect does not count. The
        // second that follows gives a timer still running the chance to show another.
        const long long shown = dlg.Shown();
        Clock().Advance(1s);
        Wm().DeliverAll();
        EXPECT_EQ(dlg.Shown(), shown);
    }});
}

TEST_F(MoniSnsTest, ScrollBarsStepAsTheyShouldAndStayInRange)
{
    struct Case {
        int bar;
        ui::ScrollCode code;
        int pos;
        int from;
        int to;
    };
    // A page is a tenth of the range, rounded down: 255 / 10 = 25 takes 90 to 115, and 8191 / 10 =
    // 819 takes 2100 to 2919. A step past an end stops there, so 10 - 25 gives 0 and 250 + 25
    // gives 255. EndScroll leaves the position as it is.
    const Case cases[] = {
        {1008, ui::ScrollCode::LineDown, 0, 90, 91},    {1008, ui::ScrollCode::LineUp, 0, 90, 89},
        {1008, ui::ScrollCode::PageDown, 0, 90, 115},   {1008, ui::ScrollCode::PageUp, 0, 10, 0},
        {1008, ui::ScrollCode::Bottom, 0, 90, 255},     {1008, ui::ScrollCode::Top, 0, 90, 0},
        {1008, ui::ScrollCode::PageDown, 0, 250, 255},  {1013, ui::ScrollCode::ThumbTrack, 77, 8, 77},
        {1004, ui::ScrollCode::PageDown, 0, 2100, 2919}, {1004, ui::ScrollCode::ThumbPosition, 9000, 2100, 8191},
        {1064, ui::ScrollCode::LineUp, 0, 0, 0},        {1064, ui::ScrollCode::EndScroll, 0, 40, 40},
    };
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.bar) + " code " + std::to_string(static_cast<int>(c.code)));
            // Brings the bar to its starting position by a scroll message of its own, so the cases
            // do not depend on what an earlier one left.
            dlg.InputScroll(c.bar, ui::ScrollCode::ThumbPosition, c.from);
            dlg.InputScroll(c.bar, c.code, c.pos);
            EXPECT_EQ(dlg.Item(c.bar).Pos(), c.to);
            EXPECT_EQ(Read(std::to_string(c.bar + 2000)), std::to_string(c.to));
        }
        // The bars write the working values they stand for.
        EXPECT_EQ(rig.scanner->gain[kCur][3], 255);
        EXPECT_EQ(rig.scanner->offset[kCur][3], 77);
        EXPECT_EQ(rig.scanner->led[kLed][0][2], 8191);
        EXPECT_EQ(rig.scanner->led[kLed][1][5], 40);
    }});
}

TEST_F(MoniSnsTest, FeedAndPaperOutMoveASheet)
{
    // With two sheets one stays behind, so the tray count of 1 after Paper Out shows that the
    // sheet in the path left without another being fed or returned.
    rig.device->SetSheetsOnTray(2);
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(automation::Click("&Feed"), "");
        EXPECT_FALSE(rig.device->SheetInPath().empty());
        EXPECT_EQ(rig.device->SheetsOnTray(), 1);
        EXPECT_EQ(automation::Click("Paper &Out"), "");
        EXPECT_TRUE(rig.device->SheetInPath().empty());
        EXPECT_EQ(rig.device->SheetsOnTray(), 1);
        // Refused by the scanner (cover open): nothing is said.
        rig.device->SetCoverOpen(true);
        EXPECT_EQ(automation::Click("&Feed"), "");
        EXPECT_EQ(Wm().ActiveDialog(), &dlg);
        EXPECT_TRUE(rig.device->SheetInPath().empty());
    }});
}

TEST_F(MoniSnsTest, GetLedSetLedAndSaveToFlash)
{
    // What the scanner holds before the dialog opens.
    CSetting held;
    // These differ from the fixture's working values, for example 72 against 140 for gain index 8,
    // so the bars tell whether the button took over what the device holds.
    for (int c = 0; c < 3; ++c) {
        held.gain[kCur][3 + c] = static_cast<std::uint8_t>(60 + c);
        held.gain[kCur][6 + c] = static_cast<std::uint8_t>(70 + c);
        held.offset[kCur][3 + c] = static_cast<std::uint8_t>(1 + c);
        held.offset[kCur][6 + c] = static_cast<std::uint8_t>(11 + c);
        held.led[kLed][0][c] = static_cast<std::uint16_t>(3000 + c);
        held.led[kLed][1][c] = static_cast<std::uint16_t>(4000 + c);
    }
    rig.scanner->WriteAdjustData(held);
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
                  EXPECT_EQ(automation::Click("&Get LED"), "");
                  // Bar 1046 is gain index 8, 70 + 2; 1040 is offset index 5, 1 + 2; 1005 is the
                  // back side's first LED value.
                  EXPECT_EQ(dlg.Item(1046).Pos(), 72);
                  EXPECT_EQ(dlg.Item(1040).Pos(), 3);
                  EXPECT_EQ(dlg.Item(1005).Pos(), 4000);
                  EXPECT_EQ(Read("3005"), "4000");

                  // 1003 is the front's second LED value and 1042 the back's second gain. They are
                  // changed after Get LED so that the checks below can tell edited values from
                  // those the device already had.
                  dlg.InputScroll(1003, ui::ScrollCode::ThumbPosition, 1234);
                  dlg.InputScroll(1042, ui::ScrollCode::ThumbPosition, 200);
                  // Copied into the colour blocks; nothing is sent.
                  const auto before = rig.device->AdjustPage();
                  EXPECT_EQ(automation::Click("Se&t LED"), "");
                  EXPECT_EQ(rig.device->AdjustPage(), before);
                  const tagSETTING& s = *rig.scanner;
                  // Nine bytes are three groups of three one-byte values; the LED comparison
                  // covers both sides with all six values each.
                  EXPECT_EQ(std::memcmp(s.gain[CSetting::kGainColor], s.gain[kCur], 9), 0);
                  EXPECT_EQ(std::memcmp(s.offset[CSetting::kGainColor], s.offset[kCur], 9), 0);
                  EXPECT_EQ(std::memcmp(s.led[CSetting::kLedColor], s.led[kLed], sizeof s.led[0]), 0);
                  EXPECT_EQ(s.led[CSetting::kLedColor][0][1], 1234);

                  EXPECT_EQ(automation::Click("&Save To Flash"), "");
                  EXPECT_EQ(Wm().ActiveDialog(), &dlg) << "no message";
                  EXPECT_EQ(std::memcmp(s.gain[CSetting::kGainGray], s.gain[kCur], 9), 0);
                  EXPECT_EQ(std::memcmp(s.led[CSetting::kLedGray], s.led[kLed], sizeof s.led[0]), 0);
                  const auto page = DevicePage();
                  // 1234 and 200 were edited on the bars, while 4000, 60 and 13 came unchanged
                  // from Get LED, so together they show that both kinds of value were sent.
                  EXPECT_EQ(page[0].led[1], 1234);
                  EXPECT_EQ(page[1].led[0], 4000);
                  EXPECT_EQ(page[1].gain[1], 200);
                  EXPECT_EQ(page[0].gain[0], 60);
                  EXPECT_EQ(page[1].offset[2], 13);

                  // A refused write is said in a top-most box without a caption.
                  const CommandBlock write = cmd::WriteAdjustData();
                  // The opcode comes from the command builder, so the refusal follows the command
                  // if its bytes change. The final 1 arms it for a single command.
                  rig.device->FailOpcode(write.cdb.GetData()[0], -1, vscanner::sense::kCoverOpen, 1);
                  EXPECT_EQ(automation::Click("&Save To Flash"), "");
              },
              [&] {
                  auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                  ASSERT_NE(box, nullptr) << "the failed write must be shown";
                  EXPECT_TRUE(box->TopMost());
                  EXPECT_EQ(box->Caption(), "");
                  EXPECT_EQ(automation::Answer(ui::IDOK), "");
              }});
}

TEST_F(MoniSnsTest, SaveLedAndReadLedUseTheTemporaryFolder)
{
    const fs::path file = folder / "ledAdjustment.txt";
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
        // The fixture sets no gain of 33, so finding it under Gain Green shows that the file holds
        // the present working values.
        rig.scanner->gain[kCur][2] = 33;
        EXPECT_EQ(automation::Click("Sa&veLED"), "");
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), ledvalues::Format(*rig.scanner));
        EXPECT_NE(text.str().find("Gain Green\n33\n"), std::string::npos);

        // The temporary stream closes at the end of the statement, so the file is complete before
        // the click. The unknown key is passed over together with its 5, and the keys after it
        // still have to be found.
        std::ofstream(file) << "Gain Green\n40\nNo Such Key\n5\nLED Front Red\n1234\nLED Back Opposite Blue\n77\n";
        EXPECT_EQ(automation::Click("Read LE&D"), "");
        EXPECT_EQ(rig.scanner->gain[kCur][2], 40);
        EXPECT_EQ(rig.scanner->led[kLed][0][0], 1234);
        // Reading the file has to move the bars and their texts too, not just the scanner's
        // values.
        EXPECT_EQ(dlg.Item(1002).Pos(), 1234);
        EXPECT_EQ(dlg.Item(1064).Pos(), 77);
        EXPECT_EQ(Read("3064"), "77");
    }});
}

TEST_F(MoniSnsTest, SaveToFileWritesTheProfileAndInterleavesTheColourFiles)
{
    FileDriver files;
    CMoniSnsDlg dlg;
    // Collects whole numbers until the file ends or something else stands in the way, so an
    // unreadable file gives an empty list.
    auto lines = [](const fs::path& p) {
        std::vector<int> v;
        std::ifstream in(p);
        for (int n; in >> n;)
            v.push_back(n);
        return v;
    };
    // Monitoring is not switched on here, so the saved figures cannot come from a profile on show.
    // The driver is passed to Run because it answers the file dialog as well as running the steps.
    Run(dlg,
        {[&] {
             files.path = (folder / "plain.txt").string();
             EXPECT_EQ(automation::Click("Save To Fi&le..."), "");
             files.path = (folder / "CWhite.txt").string();
             EXPECT_EQ(automation::Click("Save To Fi&le..."), "");
         }},
        &files);
    const std::vector<int> plain = lines(folder / "plain.txt");
    const std::vector<int> mixed = lines(folder / "CWhite.txt");
    ASSERT_FALSE(plain.empty());
    // The file holds three planes of two sides each, which makes six equal runs.
    ASSERT_EQ(plain.size() % 6, 0u);
    ASSERT_EQ(mixed.size(), plain.size());
    // One plane's share: the front side's pixels, then the back's. Its first value is therefore
    // checked against the front and its last against the back.
    const std::size_t third = plain.size() / 3;
    for (int p = 0; p < 3; ++p) {
        const auto at = static_cast<std::size_t>(p) * third;
        EXPECT_NEAR(plain[at], Expected(0, p, true), 1) << "plane " << p << " front";
        EXPECT_NEAR(plain[at + third - 1], Expected(1, p, true), 1) << "plane " << p << " back";
    }
    for (std::size_t i = 0; i < third; ++i) {
        // The planes are taken last to first. If a plane had 1000 values, the mixed file would
        // begin with plain values 2000, 1000 and 0, then 2001, 1001 and 1. The two saves differ in
        // the file name alone.
        ASSERT_EQ(mixed[3 * i], plain[2 * third + i]) << i;
        ASSERT_EQ(mixed[3 * i + 1], plain[third + i]) << i;
        ASSERT_EQ(mixed[3 * i + 2], plain[i]) << i;
    }
    EXPECT_EQ(rig.scanner->scanMode, 253);
}

TEST_F(MoniSnsTest, WithShadingNeedsShadingDataAndCorrectsTheShownProfile)
{
    rig.scanner->channels = 1;
    CMoniSnsDlg without;
    Run(without, {[&] { EXPECT_EQ(automation::Click("With Shading"), ""); },
                  [&] {
                      auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                      ASSERT_NE(box, nullptr);
                      EXPECT_EQ(box->Text(), "No Shading Data.");
                      EXPECT_EQ(box->Caption(), " QmTool.exe");
                      EXPECT_EQ(automation::Answer(ui::IDOK), "");
                  },
                  [&] {
                      // After the message the box is unticked again and the resolution can still
                      // be chosen, unlike in the accepted case below.
                      EXPECT_EQ(without.IsDlgButtonChecked(1010), 0);
                      EXPECT_TRUE(without.Item(1231).Enabled());
                  }});

    // Reference data of the measured width: black 100 and coefficient 2.0 everywhere.
    rig.scanner->SetMeasurementSettings(253);
    const std::size_t n = static_cast<std::size_t>(rig.scanner->width) * 2;
    CSumBuf& black = rig.scanner->GetProfile(CScanner::Profile::Black);
    CSumBuf& shading = rig.scanner->GetProfile(CScanner::Profile::Shading);
    black.SetSize(n);
    black.Fill(100);
    shading.SetSize(n);
    shading.Fill(512);
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(automation::Click("With Shading"), "");
        EXPECT_EQ(dlg.IsDlgButtonChecked(1010), 1);
        EXPECT_FALSE(dlg.Item(1231).Enabled());
        EXPECT_FALSE(dlg.Item(1232).Enabled());
        EXPECT_EQ(automation::Click("&Monitor"), "");
        Tick(dlg);
        // Gray: the mean of the side's colours, as the device makes it.
        const Figures front = Parse(Read("1016")).at(0);
        const Figures back = Parse(Read("1017")).at(0);
        for (const Figures& f : {front, back})
            EXPECT_EQ(f.max, f.min) << "a uniform side stays uniform";
        // No absolute level is expected, because it depends on how the device mixes the colours.
        // The raw figure read further down serves as the reference instead.
        EXPECT_GT(front.max, 0);
        // Off again: the raw profile.
        EXPECT_EQ(automation::Click("With Shading"), "");
        EXPECT_TRUE(dlg.Item(1231).Enabled());
        // A single tick must already show the raw profile, whereas a moved LED bar is given two.
        Tick(dlg);
        const Figures raw = Parse(Read("1016")).at(0);
        // Follows the references set above: a raw level of 500 would be shown as (500 - 100) x 512
        // / 256 = 800.
        EXPECT_EQ(front.max, static_cast<int>(CMoniSnsDlg::Shade(static_cast<std::uint32_t>(raw.max), 100, 512)));
    }});
}

TEST_F(MoniSnsTest, AFailedMeasurementShowsAFlatZeroProfileAndMonitoringGoesOn)
{
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(automation::Click("&Monitor"), "");
        Tick(dlg);
        // 100 dpi is not a measurement resolution of the line average: "Software error".
        EXPECT_EQ(automation::Select("1231", "0") /* 100 */, "");
        TickUntil(dlg, {100, 3, 253});
        EXPECT_EQ(Read("1016"), "R : Max =   0, Min =   0, Avg =   0\nG : Max =   0, Min =   0, Avg =   0\n"
                                "B : Max =   0, Min =   0, Avg =   0");
        // The profile still has a size, so the zeros are a flat curve and not the figures of an
        // empty buffer.
        EXPECT_GT(dlg.LastShown().GetSize(), 0u);
        EXPECT_EQ(Wm().ActiveDialog(), &dlg) << "no message";
        // The return to a usable resolution happens without another click on Monitor, so it shows
        // that the worker outlived the failure.
        EXPECT_EQ(automation::Select("1231", "2") /* 300 */, "");
        TickUntil(dlg, {300, 3, 253});
        ExpectLevels(true);
        // A command the scanner refuses: a flat profile too, once.
        rig.device->FailOpcode(0x1B, -1, vscanner::sense::kCoverOpen, 1);
        // Profiles measured before the refusal may be shown first, so the zero one is given three
        // ticks to appear. The loop stops on it, and the very next tick must show proper levels
        // again, as just one command was refused.
        bool sawZero = false;
        for (int i = 0; i < 3 && !sawZero; ++i) {
            Tick(dlg);
            sawZero = Parse(Read("1016")).at(0).max == 0;
        }
        EXPECT_TRUE(sawZero);
        Tick(dlg);
        ExpectLevels(true);
    }});
}

TEST_F(MoniSnsTest, ALostScannerEndsMonitoringWithOneMessageAndInactiveFigures)
{
    // Shared by the steps. The message box opens while the first step's loop is still delivering,
    // and the second step answers it from inside that delivery, so the first step finds the count
    // at 1 when its loop ends.
    int boxes = 0;
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
                  EXPECT_EQ(automation::Click("&Monitor"), "");
                  Tick(dlg);
                  rig.device->Unplug();
                  const auto limit = std::chrono::steady_clock::now() + 20s;
                  while (dlg.Item(1009).Enabled() && std::chrono::steady_clock::now() < limit) {
                      Clock().Advance(100ms);
                      Wm().DeliverAll();
                      std::this_thread::yield();
                  }
                  EXPECT_EQ(boxes, 1);
              },
              [&] {
                  auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                  ASSERT_NE(box, nullptr) << "the loss must be shown";
                  ++boxes;
                  EXPECT_EQ(automation::Answer(ui::IDOK), "");
              },
              [&] {
                  rig.device->Plug();
                  // With the scanner plugged in again, a worker still running could measure, so
                  // the unchanged count after a second shows that it has ended.
                  const long long measured = dlg.Measured();
                  Clock().Advance(1s);
                  Wm().DeliverAll();
                  EXPECT_EQ(Wm().ActiveDialog(), &dlg) << "no second message";
                  EXPECT_EQ(boxes, 1);
                  EXPECT_EQ(dlg.Measured(), measured) << "measuring has ended";
                  EXPECT_FALSE(dlg.Monitoring());
                  EXPECT_EQ(dlg.IsDlgButtonChecked(1009), 0);
                  for (int id : {1016, 1017, 1001}) {
                      EXPECT_FALSE(dlg.Item(id).Enabled()) << id;
                  }
                  EXPECT_EQ(Read("1016"), "");
              }});
}

TEST_F(MoniSnsTest, ClosingWhileTheWorkerWaitsEndsItAtOnce)
{
    ASSERT_TRUE(rig.connected);
    platform::IClock::TimePoint at{};
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(automation::Click("&Monitor"), "");
        Tick(dlg);
        // The next profile is measured and waits to be shown; the worker waits for the
        // dialog to take it. No time passes from here on.
        WaitForMeasured(dlg, 2);
        // One profile was shown by Tick and the second is waiting, which is the state the close
        // has to meet.
        ASSERT_EQ(dlg.Measured(), 2);
        at = Clock().Now();
    }});
    // The clock has not moved, so the close itself ended the worker's wait and no timer did. The
    // count still at 2 shows that no further measurement was made on the way out.
    EXPECT_EQ(Clock().Now(), at);
    EXPECT_FALSE(dlg.Monitoring());
    EXPECT_EQ(dlg.Measured(), 2);
}

TEST_F(MoniSnsTest, SettingsChangedBetweenATickAndTheWorkersCheckAreUsedAndClosingDoesNotWait)
{
    CMoniSnsDlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(automation::Click("&Monitor"), "");
        Tick(dlg);
        // Hold the worker before it looks at the settings: the next tick shows the pending
        // profile and starts the next measurement, which waits here.
        WaitForMeasured(dlg, 2);
        ASSERT_EQ(dlg.Measured(), 2);
        std::mutex& lock = dlg.MeasurementLock();
        // Locked before the thread starts, so the thread takes the measurement lock, reports that
        // through holding, and then blocks until held is unlocked. Without that order it could let
        // go of the measurement lock too early.
        std::mutex held;
        held.lock();
        std::atomic<bool> holding{false};
        std::thread holder([&] {
            std::lock_guard measuring(lock);
            holding = true;
            std::lock_guard until(held);
        });
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!holding && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_TRUE(holding);
        Tick(dlg);
        // Chosen while the measurement lock is still taken, so the change falls between the tick
        // and the worker's look at the settings.
        EXPECT_EQ(automation::Select("1231", "3") /* 600 */, "");
        // Unlocked by the thread that locked it, as std::mutex demands. The join comes before both
        // locals go out of scope, since the thread refers to them.
        held.unlock();
        holder.join();
        TickUntil(dlg, {600, 3, 253});
        EXPECT_EQ(rig.scanner->xResolution, 600);
        ExpectLevels(true);
    }});
    // No step switched monitoring off, so closing the dialog did.
    EXPECT_FALSE(dlg.Monitoring());
}

} // namespace
