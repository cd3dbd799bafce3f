// The lamp setup of paper scans against virtual scanners whose truth is known: the dark and
// white levels it leaves must be the ones the truth gives for its values.
#include "AdjustRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using adjusttest::AdjustRig;
using adjusttest::Model;
using adjusttest::SensorLayout;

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

struct Branch {
    Model model;
    SensorLayout layout;
    int darkTarget;
    int whiteTarget;
};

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
                const double scale = sensitivities[run++ % 3];
                SCOPED_TRACE(std::string(Name(b.model)) + (b.layout == SensorLayout::B ? " layout B " : " layout A ") +
                             std::to_string(dpi) + " dpi, " + std::to_string(channels) + " channel(s), sensitivity x" +
                             std::to_string(scale));
                AdjustRig rig(adjusttest::Unit(b.model, b.layout));
                for (auto& side : rig.truth.sensitivity)
                    for (float& v : side)
                        v = static_cast<float>(v * scale);
                rig.device->SetOpticsTruth(rig.truth);
                rig.PaperScan(dpi, channels);

                ASSERT_EQ(rig.scanner->AdjustLampAnapro(), 1);

                EXPECT_EQ(rig.scanner->channels, channels) << "the channel count is the caller's again";
                const auto positions = rig.Positions();
                for (int side = 0; side < 2; ++side) {
                    SCOPED_TRACE(side == 0 ? "front" : "back");
                    double dark = 1e9, white = 1e9;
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
                    EXPECT_LT(dark, b.darkTarget + vscanner::kOffsetStep * g + 0.5);
                    const int gain = rig.scanner->gain[0][side];
                    const double step = vscanner::FrontEndGain(gain + 1) / vscanner::FrontEndGain(gain) - 1.0;
                    EXPECT_NEAR(white / b.whiteTarget, 1.0, step + 1.0 / b.whiteTarget)
                        << "white " << white << " at gain " << gain;
                }
            }
}

} // namespace
