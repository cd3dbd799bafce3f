/*
 * Tests whether the back and then the front sensor see enough light from their own LEDs. Both
 * passes set all values afresh, raise three LEDs, take a line average and compare that side's
 * lowest level over the three planes with connectLevelMinFeeder. Too low a level is shown in a box
 * and thrown through adjust::Fail, and the handler at the end restores the settings saved at the
 * start.
 */
#include "Scanner/Scanner.h"

#include "adjust/AdjustFailure.h"
#include "adjust/ProfileParts.h"
#include "adjust/SensorAdjustmentKeys.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cstdio>

void CScanner::ConnectCheck()
{
    // The settings part of the scanner, put back on a CCmdError only; after a passed check the
    // values set below remain.
    const CSetting saved(*this);
    try {
        const SensorAdjustmentKeys keys = SensorAdjustmentKeys::Load();
        scanSource = 0x10;
        channels = 3;
        xResolution = 300;
        SetMeasurementSettings(253);

        const int v = IsModelGroup3() ? 0 : 100;
        struct Pass {
            int side;
            std::int32_t leds[3];
        } passes[] = {{1, {24, 26, 28}}, {0, {23, 25, 27}}};
        for (const Pass& pass : passes) {
            static constexpr std::int32_t kValueIds[][2] = {{13, 0}, {17, 1}, {14, 0}, {18, 1},
                                                            {16, 0}, {20, 1}, {15, 0}, {19, 1}};
            // Starts over in both passes, because the LEDs raised for the back would otherwise
            // keep connectLed during the front pass.
            for (const auto& id : kValueIds)
                ApplyAdjustmentSetting(id[0], id[1] == 0 ? 0 : v);
            for (std::int32_t id : {23, 25, 27, 29, 31, 33, 24, 26, 28, 30, 32, 34, 39, 42})
                ApplyAdjustmentSetting(id, v);
            for (std::int32_t id : pass.leds)
                ApplyAdjustmentSetting(id, keys.connectLed);

            CSumBuf& profile = GetProfile(Profile::LineAverage);
            ScanLineAverage(profile, true);
            const adjust::PlaneSides parts = adjust::SplitPlaneSides(profile, 3);
            // The weakest plane decides: minima of 620, 480 and 700 give 480, which fails a limit
            // of 500.
            std::uint32_t level = parts.part[0][static_cast<std::size_t>(pass.side)].GetMin();
            for (std::size_t p = 1; p < 3; ++p)
                level = std::min(level, parts.part[p][static_cast<std::size_t>(pass.side)].GetMin());
            if (static_cast<std::int64_t>(level) >= keys.connectLevelMinFeeder)
                continue;
            char text[64];
            if (pass.side == 1) {
                std::snprintf(text, sizeof text, "BACK MIN : %d", static_cast<int>(level));
                ui::MessageBox(nullptr, text, "Sensor Light Error");
                adjust::Fail("Back Image sensor connect check error.\n Please check connector and sensor glass.",
                             "ConnectCheck: back level " + std::to_string(level));
            }
            std::snprintf(text, sizeof text, "FRON MIN : %d ", static_cast<int>(level));
            ui::MessageBox(nullptr, text, "Sensor Light Error");
            adjust::Fail("Front Image sensor connect check error.\n Please check connector and sensor glass.",
                         "ConnectCheck: front level " + std::to_string(level));
        }
    } catch (const CCmdError&) {
        CSetting::operator=(saved);
        throw;
    }
}
