// The lamp setup of paper scans against virtual scanners whose truth is known: the dark and
// white levels it leaves must be the ones the truth gives for its values.
#include "AdjustRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using adjusttest::AdjustRig;
using adjusttest::Model;
using adjusttest::SensorLayout;

// Gives the model's label for failure traces. The switch has no default, so a value without a case
// reaches the question mark after it.
const char* Name(Model m)
{
    switch (m) {
    case Model::QF7410A: return "QF-7410A";
    case Model::QF7010A: return "QF-7010A";
    case Model::QFM845: return "QF-M845";
    case Model::QFM850: return "QF-M850";
    case Model::QFM840: return "QF-M840";
    case Model::QF8010A: return "QF-8010A";
    }
    return "?";
}

// One model and sensor layout with the levels the setup must reach, in codes: darkTarget for the
// darkest pixel, whiteTarget for the brightest pixel of the weakest plane.
struct Branch {
    Model model;
    SensorLayout layout;
    int darkTarget;
    int whiteTarget;
};

// Runs the whole setup, then works out from the known optics what the chosen LED, gain and offset
// values give. The check therefore rests on the resulting levels and not on particular register
// values, which differ with the sensitivity.
TEST(AdjustLampAnapro, LeavesDarkAndWhiteLevelsAtTheModelsTargetsOnEveryBranch)
{
    const Branch branches[] = {
        {Model::QF7410A, SensorLayout::A, 10, 3000},
        {Model::QFM845, SensorLayout::A, 9, 3071},
        {Model::QFM850, SensorLayout::A, 9, 3071},
        {Model::QFM840, SensorLayout::B, 9, 2702},
    };
    const double sensitivities[] = {0.8, 1.0, 1.25};
    int run = 0;
    for (const Branch& b : branches)
        for (int dpi : {300, 600})
            for (int channels : {1, 3}) {
                // The sensitivity moves on with each run instead of adding a fourth loop. Each
                // branch has four runs, so it meets all three factors: the first gets 0.8, 1.0,
                // 1.25, 0.8 and the second starts at 1.0.
                const double scale = sensitivities[run++ % 3];
                SCOPED_TRACE(std::string(Name(b.model)) + (b.layout == SensorLayout::B ? " layout B " : " layout A ") +
                             std::to_string(dpi) + " dpi, " + std::to_string(channels) + " channel(s), sensitivity x" +
                             std::to_string(scale));
                // A new rig for each run keeps the scaling below from piling up on the factors of
                // earlier runs.
                AdjustRig rig(adjusttest::Unit(b.model, b.layout));
                for (auto& side : rig.truth.sensitivity)
                    for (float& v : side)
                        v = static_cast<float>(v * scale);
                // The scaled truth has to reach the device before the setup measures anything, or
                // the levels computed from rig.truth would describe another scanner.
                rig.device->SetOpticsTruth(rig.truth);
                rig.PaperScan(dpi, channels);

                ASSERT_EQ(rig.scanner->AdjustLampAnapro(), 1);

                EXPECT_EQ(rig.scanner->channels, channels) << "the channel count is the caller's again";
                const auto positions = rig.Positions();
                for (int side = 0; side < 2; ++side) {
                    SCOPED_TRACE(side == 0 ? "front" : "back");
                    // Both start above any level a pixel can have, so the first value compared
                    // replaces them.
                    double dark = 1e9, white = 1e9;
                    // Dark is the lowest pixel over all planes of the side. White takes the
                    // brightest pixel within each plane and then the lowest of those, so in colour
                    // one weak plane is enough to fail the check.
                    for (int plane = 0; plane < channels; ++plane) {
                        double brightest = 0;
                        for (std::size_t x : positions) {
                            dark = std::min(dark, rig.Dark(side, plane, channels, x));
                            brightest = std::max(brightest, rig.White(side, plane, channels, x));
                        }
                        white = std::min(white, brightest);
                    }
                    // The device reports whole codes: half a code either way.
                    const double g = rig.G(side, 0, channels);
                    EXPECT_GE(dark, b.darkTarget - 0.5);
                    // The offset moves in whole steps and its formula truncates, so up to one step
                    // of dark level may remain above the target. A step is worth kOffsetStep times
                    // the front end's gain, so the allowance grows with the gain.
                    EXPECT_LT(dark, b.darkTarget + vscanner::kOffsetStep * g + 0.5);
                    const int gain = rig.scanner->gain[0][side];
                    // The relative change from this gain value to the next, which is the finest
                    // correction the gain register can make here. White may miss its target by
                    // that share plus one code.
                    const double step = vscanner::FrontEndGain(gain + 1) / vscanner::FrontEndGain(gain) - 1.0;
                    EXPECT_NEAR(white / b.whiteTarget, 1.0, step + 1.0 / b.whiteTarget)
                        << "white " << white << " at gain " << gain;
                }
            }
}

// A red-emphasis mode lights red alone: its light is aimed at the red level. One LED cannot
// give a gray mode's white even at the highest gain, but the mode must end far above dark,
// where its coefficients have codes to spare (aimed at the masked colours it ended about a
// hundred codes above dark).
TEST(AdjustLampAnapro, RedEmphasisAimsAtTheKeptColour)
{
    // The models, layouts and targets match rows of the full branch test. Here the white target
    // serves only as a scale: the level must pass half of it, 1535.5 for 3071 and 1351 for 2702.
    const Branch branches[] = {
        {Model::QFM845, SensorLayout::A, 9, 3071},
        {Model::QFM850, SensorLayout::A, 9, 3071},
        {Model::QFM840, SensorLayout::B, 9, 2702},
    };
    for (const Branch& b : branches) {
        SCOPED_TRACE(Name(b.model));
        AdjustRig rig(adjusttest::Unit(b.model, b.layout));
        rig.PaperScan(300, 1);
        // Entries 2 and 3 are the keep-only filters of front and back, and 1 selects red. Both
        // sides are set because both are checked below.
        rig.scanner->filter[2] = rig.scanner->filter[3] = 1;

        ASSERT_EQ(rig.scanner->AdjustLampAnapro(), 1);

        const auto positions = rig.Positions();
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "front" : "back");
            EXPECT_EQ(rig.scanner->led[1][side][1], 0) << "green stays dark";
            EXPECT_EQ(rig.scanner->led[1][side][2], 0) << "blue stays dark";
            double white = 0;
            for (std::size_t x : positions)
                white = std::max(white, rig.White(side, 0, 1, x));
            // The dark checks on green and blue would also pass with every LED off; this one
            // proves that red is lit and strong enough.
            EXPECT_GT(white, b.whiteTarget / 2.0) << "at gain " << rig.scanner->gain[0][side];
        }
    }
}

// The helpers are pure arithmetic, so each row calls one with fixed numbers. For the LED line, 150
// gives 1000 and 500 gives 3000, so a target of 2000 needs 150 + 350 * 1000 / 2000 = 325. A target
// of 500 gives 62.5, cut to 62, and a target of 0 gives -25, held at 0.
TEST(LampSetupFormulas, ClosedFormsGiveTheFrontEndsValues)
{
    // The calls run while the table is being built, so got already holds the result and what names
    // the rule in a failure.
    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"offset: dark level already at target", CScanner::GetOffsetRegister_Feeder(9, 0, 0, 9), 0},
        {"offset: 40 codes above at gain 0", CScanner::GetOffsetRegister_Feeder(50, 0, 0, 10), 8},
        {"offset: below target truncates toward zero", CScanner::GetOffsetRegister_Feeder(5, 0, 3, 10), 2},
        {"offset: at gain 200 one step is 2.56 G codes", CScanner::GetOffsetRegister_Feeder(40, 200, 10, 10), 11},
        {"offset: never below 0", CScanner::GetOffsetRegister_Feeder(0, 0, 2, 10), 0},
        {"offset: never above 255", CScanner::GetOffsetRegister_Feeder(4095, 0, 250, 10), 255},
        {"gain: level at target keeps gain 0", CScanner::GetGainRegister(3000, 0, 3000), 0},
        {"gain: level at target keeps gain 120", CScanner::GetGainRegister(3000, 120, 3000), 120},
        {"gain: level at target keeps gain 250", CScanner::GetGainRegister(2702, 250, 2702), 250},
        // G(0) = 1.869; twice that, G(g) = 3.738, is reached at g = 97.4.
        {"gain: half the target doubles the front end's gain", CScanner::GetGainRegister(1500, 0, 3000), 97},
        {"gain: nothing measured and target 0 keeps the gain", CScanner::GetGainRegister(0, 77, 0), 77},
        {"gain: a level far too low gives the highest gain", CScanner::GetGainRegister(10, 0, 3000), 255},
        {"gain: a level far too high gives gain 0", CScanner::GetGainRegister(4000, 10, 500), 0},
        {"LED: on the line through both references", CScanner::InterpolateLED(150, 1000, 500, 3000, 2000), 325},
        {"LED: below the low reference", CScanner::InterpolateLED(150, 1000, 500, 3000, 500), 62},
        {"LED: target 0", CScanner::InterpolateLED(150, 1000, 500, 3000, 0), 0},
        {"LED: both levels equal", CScanner::InterpolateLED(150, 1000, 500, 1000, 2000), 0},
    };
    // EXPECT lets the remaining rows be compared after one fails.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// The values are unsigned, so 40 - 41 would wrap to a huge number; it must become the floor
// instead.
TEST(LampSetupFormulas, SubtractFloorNeverWrapsBelowTheFloor)
{
    CSumBuf lit, dark;
    for (std::uint32_t v : {100u, 40u, 41u, 0u, 4095u})
        lit.Add(v);
    // The dark buffer has one value more than the lit one. The extra 7 must change nothing, and
    // the lit buffer keeps its five values.
    for (std::uint32_t v : {40u, 41u, 40u, 5u, 0u, 7u})
        dark.Add(v);
    CScanner::SubtractFloor(lit, dark, 0);
    EXPECT_EQ(lit.Values(), (std::vector<std::uint32_t>{60, 0, 1, 0, 4095}));
    // Works on the result of the first call, not on the original values: 60 - 40 = 20 stays, while
    // 0 - 41, 1 - 40 and 0 - 5 all end at the floor of 2.
    CScanner::SubtractFloor(lit, dark, 2);
    EXPECT_EQ(lit.Values(), (std::vector<std::uint32_t>{20, 2, 2, 2, 4095}));
}

// The keep-only filter clears the other two colours of its side, then the drop filter clears its
// own colour. Colours count from 1, red, green, blue, and 0 means no filter. In the last row the
// front keeps red and then drops it, so nothing stays lit, while the back only loses red.
TEST(LampSetupFormulas, LedMasksKeepOneColourThenDropOne)
{
    struct Case {
        std::uint8_t filter[4]; // dropped front, dropped back, keep-only front, keep-only back
        std::uint16_t front[3];
        std::uint16_t back[3];
    } cases[] = {
        {{0, 0, 0, 0}, {1, 2, 3}, {4, 5, 6}},
        {{0, 0, 1, 0}, {1, 0, 0}, {4, 5, 6}},
        {{0, 0, 2, 3}, {0, 2, 0}, {0, 0, 6}},
        {{1, 2, 0, 0}, {0, 2, 3}, {4, 0, 6}},
        {{3, 0, 0, 0}, {1, 2, 0}, {4, 5, 6}},
        {{1, 1, 1, 0}, {0, 0, 0}, {0, 5, 6}},
    };
    for (const Case& c : cases) {
        // The masks overwrite LED values with 0, so each row needs a scanner of its own.
        CScanner scanner;
        for (int i = 0; i < 4; ++i)
            scanner.filter[i] = c.filter[i];
        // Every LED gets a nonzero value, front 1 to 7 and back 4 to 10, so a cleared entry stands
        // out and mixed-up sides show within the first three.
        for (int k = 0; k < 7; ++k) {
            scanner.led[CSetting::kLedCurrent][0][k] = static_cast<std::uint16_t>(k + 1);
            scanner.led[CSetting::kLedCurrent][1][k] = static_cast<std::uint16_t>(k + 4);
        }
        scanner.ApplyLEDMasks();
        // The unary plus turns the 8-bit filters into int; without it the stream would print them
        // as characters.
        SCOPED_TRACE(::testing::Message() << "filters " << +c.filter[0] << " " << +c.filter[1] << " " << +c.filter[2]
                                          << " " << +c.filter[3]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(scanner.led[CSetting::kLedCurrent][0][k], c.front[k]) << "front " << k;
            EXPECT_EQ(scanner.led[CSetting::kLedCurrent][1][k], c.back[k]) << "back " << k;
        }
        EXPECT_EQ(scanner.led[CSetting::kLedCurrent][0][3], 4) << "the second LED set is not masked";
    }
}

// The %d marks stay in the text on purpose: these are forms for ExpectFormsInOrder, not lines to
// be filled in here. Only the step name is inserted, in both the opening and the closing line.
std::vector<std::string> ResultBlock(const std::string& step)
{
    return {"\t" + step + " result------------------->\n", "\t\tGain Front : %d, Back %d\n",
            "\t\tOffset Front : %d, Back %d\n", "\t\tLED Front : (%d, %d, %d), Back : (%d, %d, %d)\n",
            "\t" + step + " result <-------------------\n"};
}

// The forms of one offset step. The full setup logs this step twice, before the light step and
// again after the gain step, because the gain changes how many codes an offset step is worth.
std::vector<std::string> OffsetStep()
{
    std::vector<std::string> forms = {"OffsetAdjustment\n", "\tLevel Front : %d, Back : %d\n",
                                      "\tGetOffsetRegister_Feeder(%d, %d, %d, %d)\n",
                                      "\tGetOffsetRegister_Feeder(%d, %d, %d, %d)\n", "\tOffset Front : %d, Back : %d\n"};
    for (const auto& line : ResultBlock("OffsetAdjustment"))
        forms.push_back(line);
    return forms;
}

// Checks the log in two passes: first the order and form of the lines, then the figures in the
// last result block against the values left in the scanner.
TEST(AdjustLampAnapro, LogsEveryStepInItsForm)
{
    struct Case {
        Model model;
        SensorLayout layout;
        int channels;
        int gainTarget;
        const char* header;
        // The part of the light step that differs between cases: two reference lights per LED or
        // just one, and three levels per side in colour against one in gray.
        std::vector<std::string> step3;
    } cases[] = {
        {Model::QFM850, SensorLayout::B, 3, 2702, "AdjustLampAnapro       (Mode : Color   300DPI)\n",
         {"\tTarget(Color) Front : %d, Back : %d\n", "\tStep3\n",
          "\tLEDRefL(R, G, B) Front : (150, 150, 150), Back : (150, 150, 150)\n",
          "\tLevel(R, G, B) Front : (%d, %d, %d), Back : (%d, %d, %d)\n",
          "\tLEDRefH(R, G, B) Front : (500, 920, 540), Back : (500, 920, 540)\n",
          "\tLevel(R, G, B) Front : (%d, %d, %d), Back : (%d, %d, %d)\n",
          "\tLED(R, G, B) Front : (%d, %d, %d), Back : (%d, %d, %d)\n"}},
        {Model::QFM845, SensorLayout::A, 3, 3071, "AdjustLampAnapro       (Mode : Color   300DPI)\n",
         {"\tTarget(Color) Front : %d, Back : %d\n", "\tStep3\n",
          "\tLEDRef(R, G, B) Front : (600, 900, 600), Back : (600, 900, 600)\n",
          "\tLevel(R, G, B) Front : (%d, %d, %d), Back : (%d, %d, %d)\n",
          "\tLED(R, G, B) Front : (%d, %d, %d), Back : (%d, %d, %d)\n"}},
        {Model::QF7010A, SensorLayout::A, 1, 3000, "AdjustLampAnapro       (Mode : Gray   300DPI)\n",
         {"\tTarget(Gray) Front : %d, Back : %d\n", "\tStep3\n",
          "\tLEDRef(R, G, B) Front : (400, 400, 400), Back : (400, 400, 400)\n", "\tLevel Front : %d, Back : %d\n",
          "\tLED Front : %d, Back : %d\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        AdjustRig rig(adjusttest::Unit(c.model, c.layout));
        // 2345 equals none of the models' targets, so the log reveals which of the two numbers was
        // used.
        rig.profile->WriteInt("Scanner", "GainTarget", 2345);
        rig.PaperScan(300, c.channels);
        ASSERT_EQ(rig.scanner->AdjustLampAnapro(), 1);

        // The expected order is header, offset, light, gain, offset. The pieces are appended in
        // that order, so moving a block changes what the test demands.
        std::vector<std::string> forms = {c.header};
        for (const auto& line : OffsetStep())
            forms.push_back(line);
        for (const char* line : {"LightAdjustment\n", "\tStep1\n", "\tSaturateLevel : Front %d, Back %d\n",
                                 "\tColorMaxLevel : Front %d, Back %d\n", "\tStep2\n"})
            forms.push_back(line);
        for (const auto& line : c.step3)
            forms.push_back(line);
        for (const auto& line : ResultBlock("LightAdjustment"))
            forms.push_back(line);
        // The profile's gain target is shown; the model's is used.
        for (const char* line : {"GainAdjustment\n", "\tGainTarget = 2345\n", "\tFront : %d, Back : %d\n",
                                 "\tGetGainRegister(%d, %d, %d)\n", "\tGetGainRegister(%d, %d, %d)\n",
                                 "\tGain Front : %d, Back : %d\n"})
            forms.push_back(line);
        for (const auto& line : ResultBlock("GainAdjustment"))
            forms.push_back(line);
        for (const auto& line : OffsetStep())
            forms.push_back(line);
        const auto messages = rig.log.Messages();
        adjusttest::ExpectFormsInOrder(messages, forms);

        // The last result block tells the values the setup left.
        const CScanner& s = *rig.scanner;
        const auto& f = s.led[CSetting::kLedCurrent][0];
        const auto& b = s.led[CSetting::kLedCurrent][1];
        char line[128];
        std::snprintf(line, sizeof line, "\t\tGain Front : %d, Back %d\n", s.gain[0][0], s.gain[0][1]);
        // The setup ends with a five-line result block, so counting back from the end, 1 is its
        // closing line, 2 the LEDs, 3 the offsets and 4 the gains.
        EXPECT_EQ(messages[messages.size() - 4], line);
        std::snprintf(line, sizeof line, "\t\tOffset Front : %d, Back %d\n", s.offset[0][0], s.offset[0][1]);
        EXPECT_EQ(messages[messages.size() - 3], line);
        std::snprintf(line, sizeof line, "\t\tLED Front : (%d, %d, %d), Back : (%d, %d, %d)\n", f[0], f[1], f[2], b[0],
                      b[1], b[2]);
        EXPECT_EQ(messages[messages.size() - 2], line);
        // The target is the last argument in the logged call, so a line such as one ending in ",
        // 2702)" used the model's value. Had the profile's number been used, the count would be 0
        // instead of 2.
        const std::string aim = ", " + std::to_string(c.gainTarget) + ")\n";
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& m) {
                                    return m.rfind("\tGetGainRegister(", 0) == 0 && m.ends_with(aim);
                                }),
                  2)
            << "both sides aim at the model's target";
    }
}

// A dark side gives no usable measurement to compute LED values from, so it must keep the
// reference values it was measured with, while the other side is still adjusted.
TEST(LampLightAdjustment, ASideThatStaysDarkKeepsItsReferenceLeds)
{
    for (int channels : {3, 1}) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s)");
        AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
        // Index 1 is the back. Its own light is switched off here, and the next setting keeps the
        // front's light from leaking into its readings.
        rig.truth.darkSide[1] = true;
        rig.truth.crossTalkSide = 0; // nothing of the front reaches it
        rig.device->SetOpticsTruth(rig.truth);
        rig.PaperScan(300, channels);
        ASSERT_EQ(rig.scanner->LampLightAdjustment(), 1);
        // The reference light depends on the mode: 800 for each LED in colour, 400 in gray.
        const std::uint16_t reference = channels == 3 ? 800 : 400;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(rig.scanner->led[CSetting::kLedCurrent][1][c], reference) << "back " << c;
            // Without this check the test would also pass if the step had adjusted neither side.
            EXPECT_NE(rig.scanner->led[CSetting::kLedCurrent][0][c], reference) << "front " << c;
        }
    }
}

TEST(LampLightAdjustment, AnLedValueBeyondItsRangeIsHeldAtTheEnd)
{
    // A front blue LED so weak that its full light gives about 100 codes: its two reference
    // values read a few codes each, and the straight line through them reaches the full
    // light's level beyond 8191.
    AdjustRig rig(adjusttest::Unit(Model::QFM850, SensorLayout::A));
    rig.truth.efficiency[0][2] = 0.013f;
    // With no light crossing between planes or sides, the blue reading comes from the weak blue
    // LED alone. Stray light would lift it and could bring the computed value back into range.
    rig.truth.crossTalkPlane = 0;
    rig.truth.crossTalkSide = 0;
    rig.device->SetOpticsTruth(rig.truth);
    rig.PaperScan(300, 3);
    ASSERT_EQ(rig.scanner->LampLightAdjustment(), 1);
    // 8191 is the upper end of the LED range, so the extrapolated value is cut to it. The red LED
    // below must stay under the limit, which shows that each LED is held separately.
    EXPECT_EQ(rig.scanner->led[CSetting::kLedCurrent][0][2], 8191);
    EXPECT_LT(rig.scanner->led[CSetting::kLedCurrent][0][0], 8191);
    // The log shows what was set.
    const auto& f = rig.scanner->led[CSetting::kLedCurrent][0];
    const auto& b = rig.scanner->led[CSetting::kLedCurrent][1];
    char line[128];
    std::snprintf(line, sizeof line, "\tLED(R, G, B) Front : (%d, %d, %d), Back : (%d, %d, %d)\n", f[0], f[1], f[2], b[0],
                  b[1], b[2]);
    // The expected line is built from the LED values in the scanner, so logging blue before it was
    // cut to 8191 would fail here.
    EXPECT_TRUE(rig.log.Has(line)) << line;
}

// Noise is what makes this case hard: a dropped plane's lit and dark readings are nearly equal, so
// their difference is often negative and must not wrap.
TEST(MeasureLampLevels, LeavesOutTheDroppedColourAndNeverWrapsBelowTheDarkLevel)
{
    // Noise on: with its LED masked off, the dropped plane's lit pixels scatter around their
    // dark level, half of them below it.
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A), true);
    rig.PaperScan(300, 3);
    rig.scanner->filter[0] = 3; // the front drops blue
    const CScanner::LampLevels levels = rig.scanner->MeasureLampLevels(2);
    // The mask is applied to the front alone; the back's blue LED stays at full light.
    EXPECT_EQ(rig.scanner->led[CSetting::kLedCurrent][0][2], 0);
    EXPECT_EQ(rig.scanner->led[CSetting::kLedCurrent][1][2], 8191);
    const auto& f = levels.colour[0];
    const auto& b = levels.colour[1];
    // A single wrapped difference would show up as a huge brightest value, so this bound catches
    // wrapping as well as a blue LED left on.
    EXPECT_LT(f[2], 200) << "only the other LEDs' stray light";
    // Each side's level is the weakest of its colours, but only of those in use. Counting the
    // dropped blue would pull the front down to under 200 codes, while the back has all three to
    // compare.
    EXPECT_EQ(levels.front, std::min(f[0], f[1]));
    EXPECT_EQ(levels.back, std::min({b[0], b[1], b[2]}));
    EXPECT_EQ(rig.scanner->channels, 3);

    // The truth's brightest pixel of each plane at full LED and gain 0.
    const auto positions = rig.Positions();
    for (int side = 0; side < 2; ++side)
        for (int plane = 0; plane < 2; ++plane) {
            double brightest = 0;
            for (std::size_t x : positions)
                brightest = std::max(brightest, rig.White(side, plane, 3, x));
            EXPECT_NEAR(levels.colour[static_cast<std::size_t>(side)][static_cast<std::size_t>(plane)], brightest, 6.0)
                << "side " << side << " plane " << plane;
        }
}

// Each step is run twice: once without a fault to find where the wanted READ falls in the command
// sequence, then again with exactly that command failing. What the step changed for its own
// measurements must be restored although the exception leaves it early.
TEST(LampSetup, ACommandErrorLeavesTheRecordsChannelsDuplexAndFiltersAsTheyWere)
{
    const vscanner::SenseCode fault{3, 0x3A, 0x00};
    struct Step {
        const char* name;
        int failingRead; // the READ of this measurement fails, 1 = the first
        // The lambdas capture nothing, so they convert to plain function pointers, which can be
        // compared further down.
        void (*run)(CScanner&);
    } steps[] = {
        {"MeasureForLamp", 1, [](CScanner& sc) { CSumBuf p; sc.MeasureForLamp(p); }},
        {"MeasureLampLevels, light measurement", 2, [](CScanner& sc) { sc.MeasureLampLevels(2); }},
        {"LampLightAdjustment, step 3", 5, [](CScanner& sc) { sc.LampLightAdjustment(); }},
        {"AdjustLampAnapro, light step", 3, [](CScanner& sc) { sc.AdjustLampAnapro(); }},
    };
    // Mostly nonzero and not all alike, so filters that were cleared or left overwritten by a
    // measurement are noticed.
    const std::uint8_t filters[6] = {1, 0, 2, 3, 1, 1};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        AdjustRig rig(adjusttest::Unit(Model::QFM850, SensorLayout::A));
        CScanner& s = *rig.scanner;
        // Both runs must start from the same state. The first one changes the record, and a
        // different start could shift the position of the READ.
        auto prepare = [&] {
            rig.PaperScan(300, 1);
            s.scanMode = 254; // a lit measurement for MeasureForLamp alone
            s.duplex = 0;
            std::copy(std::begin(filters), std::end(filters), s.filter);
        };
        // A first run finds the command that the failing READ is.
        prepare();
        // Commands sent before this point are left out, because the fault is also counted from the
        // moment after prepare.
        const std::size_t before = rig.target.Count();
        step.run(s);
        const auto sent = rig.target.Sent();
        // number goes up once more after the matching command, so it ends as a count from 1: if
        // the wanted READ is the third command of the step, number is 3.
        int reads = 0, number = 0;
        for (std::size_t i = before; i < sent.size() && reads < step.failingRead; ++i, ++number)
            reads += sent[i].cdb[0] == 0x28 ? 1 : 0;
        // If the step sent too few READs, number would point at no READ and the second run would
        // prove nothing.
        ASSERT_EQ(reads, step.failingRead);

        prepare();
        rig.device->FailCommandNumber(number, fault);
        try {
            step.run(s);
            // Reached only when the step swallowed the fault or never met it.
            ADD_FAILURE() << "no error";
        } catch (const CCmdError& e) {
            EXPECT_TRUE(e.Matches(3, 0x3A, 0x00)) << e.what();
        }
        // The failing READ must be the last command sent, so restoring the record must not talk to
        // the device.
        EXPECT_EQ(rig.target.Last().cdb[0], 0x28);
        EXPECT_EQ(s.channels, 1);
        // Only the full setup, the fourth row, is held to restoring the duplex flag; the single
        // steps are not checked for it.
        if (step.run == steps[3].run) {
            EXPECT_EQ(s.duplex, 0) << "the caller's duplex flag";
        }
        EXPECT_TRUE(std::equal(std::begin(filters), std::end(filters), s.filter));
    }
}

} // namespace
