/*
 * Adjusts the feeder's sensor lighting by measuring and correcting in a loop. LEDAdjustment sets
 * start values, finds the black level with the LEDs off and the saturation level with them full
 * on, derives a target per side, and lets AdjustLEDPair search the LED values pair by pair.
 * Measurements go through the shared LineAverage profile, which each scan fills anew, and results
 * collect in m_sensorResults. The black level must be measured before the search, which subtracts
 * it from its readings.
 */
#include "Scanner/Scanner.h"

#include "adjust/LightAdjustment.h"
#include "adjust/ProfileParts.h"
#include "adjust/SensorAdjustmentKeys.h"
#include "app/base/Log.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::int32_t kScanModeLit = 253;
constexpr std::uint8_t kFlatbed = 0x20;
// Upper end of the LED values: the search stops a side here, and the saturation measurement uses
// it for full light.
constexpr int kFullLed = 8191;
// Bounds the search for a side that keeps missing its target.
constexpr int kLedPasses = 32;
constexpr std::int32_t kLedIds[] = {23, 25, 27, 24, 26, 28, 29, 31, 33, 30, 32, 34};

} // namespace

// Applies a setting and, for four ids, also fills three per-colour copies. Id 16 with value 5 sets
// entries 6 to 8 of the current offset block to 5. The copies hold bytes, so only the low 8 bits
// of a value get there.
void CScanner::ApplyAdjustmentSetting(std::int32_t id, std::int32_t value)
{
    ApplySetting(id, value);
    // The channel values of the feeder's sides reach the scanner through their per-colour
    // copies: channel 1 the front (3-5), channel 2 the back (6-8).
    int first = 0;
    std::uint8_t* block = nullptr;
    switch (id) {
    case 14: block = offset[kGainCurrent]; first = 3; break;
    case 16: block = offset[kGainCurrent]; first = 6; break;
    case 18: block = gain[kGainCurrent]; first = 3; break;
    case 20: block = gain[kGainCurrent]; first = 6; break;
    default: return;
    }
    std::fill(block + first, block + first + 3, static_cast<std::uint8_t>(value));
}

void CScanner::AllLEDsOff()
{
    for (std::int32_t id : kLedIds)
        ApplyAdjustmentSetting(id, 0);
    ApplyAdjustmentSetting(39, 0);
    ApplyAdjustmentSetting(42, 0);
}

void CScanner::SensorAdjustment()
{
    PostStatus("Sensor Adjustment Start...");
    ClearScanModeFlag();
    PostStatus("LED Adjustment...");
    LEDAdjustment();
    PostStatus("Anapro Adjustment...");
    AnaproAdjustment();
    PostStatus("Bit Adjustment...");
    BitAdjustment();
}

void CScanner::SensorStageAlone(SensorStage stage)
{
    ClearScanModeFlag();
    switch (stage) {
    case SensorStage::LED: LEDAdjustment(); break;
    case SensorStage::Anapro:
        // Run alone, this stage has no LED stage before it that would set a scan mode.
        scanMode = 254;
        AnaproAdjustment();
        break;
    case SensorStage::Bit: BitAdjustment(); break;
    }
}

// Reads what the sensor delivers under full light, as a pair of front and back. The minimum is
// taken over a side's joined planes, so it is a level that every sample of that side reaches. All
// LEDs of the list are at 0 again on return, and their earlier values are not kept.
std::pair<int, int> CScanner::MeasureSaturateLevel()
{
    for (std::int32_t id : kLedIds)
        ApplyAdjustmentSetting(id, kFullLed);
    scanMode = kScanModeLit;
    CSumBuf& profile = GetProfile(Profile::LineAverage);
    ScanLineAverage(profile, true);
    const adjust::PlaneSides parts = adjust::SplitPlaneSides(profile, channels);
    GetProfile(Profile::SaturateFront) = adjust::SideProfile(parts, 0);
    GetProfile(Profile::SaturateBack) = adjust::SideProfile(parts, 1);
    for (int s = 0; s < 2; ++s)
        m_sensorResults.saturateLevel[s] =
            static_cast<int>(GetProfile(s == 0 ? Profile::SaturateFront : Profile::SaturateBack).GetMin());
    LogPrintf("Sensor Saturate Level Front = %d\n", m_sensorResults.saturateLevel[0]);
    LogPrintf("Sensor Saturate Level Back = %d\n", m_sensorResults.saturateLevel[1]);
    for (std::int32_t id : kLedIds)
        ApplyAdjustmentSetting(id, 0);
    return {m_sensorResults.saturateLevel[0], m_sensorResults.saturateLevel[1]};
}

// Applies the two offsets and stores the lowest sample of each side as its black level. It does
// not touch the LEDs, so the caller must have switched them off; otherwise their light would count
// as black and AdjustLEDPair would see too little signal.
std::pair<int, int> CScanner::MeasureBlackLevel(int offset1, int offset2)
{
    ApplyAdjustmentSetting(14, offset1);
    ApplyAdjustmentSetting(16, offset2);
    CSumBuf& profile = GetProfile(Profile::LineAverage);
    ScanLineAverage(profile, true);
    const adjust::PlaneSides parts = adjust::SplitPlaneSides(profile, channels);
    GetProfile(Profile::DarkFront) = adjust::SideProfile(parts, 0);
    GetProfile(Profile::DarkBack) = adjust::SideProfile(parts, 1);
    m_sensorResults.blackLevel[0] = static_cast<int>(GetProfile(Profile::DarkFront).GetMin());
    m_sensorResults.blackLevel[1] = static_cast<int>(GetProfile(Profile::DarkBack).GetMin());
    return {m_sensorResults.blackLevel[0], m_sensorResults.blackLevel[1]};
}

void CScanner::CISLEDAdjustment(int frontTarget, int backTarget)
{
    LogPrintf("CISLEDAdjustment\n");
    AdjustLEDPair(frontTarget, backTarget, 21, 22);
}

void CScanner::LEDArrayAdjustment(int frontTarget, int backTarget)
{
    LogPrintf("LEDArrayAdjustment\n");
    AdjustLEDPair(frontTarget, backTarget, 35, 36);
}

// Searches the LED values of a front and a back id together, since one scan measures both sides.
// The first pass makes a proportional jump from the start level, and later passes correct in steps
// until the error is within targetRange, a limit is reached or the step has shrunk to 1. If the
// passes run out, the last values stand.
void CScanner::AdjustLEDPair(int frontTarget, int backTarget, std::int32_t frontId, std::int32_t backId)
{
    const SensorAdjustmentKeys keys = SensorAdjustmentKeys::Load();
    const int* start = channels == 1 ? keys.grayStartLevel : keys.colorStartLevel;
    struct Side {
        int led;
        int step;
        bool done;
        int target;
        std::int32_t id;
    } side[2] = {{start[0], keys.ledStep, false, frontTarget, frontId},
                 {start[1], keys.ledStep, false, backTarget, backId}};

    for (int pass = 1; pass <= kLedPasses && !(side[0].done && side[1].done); ++pass) {
        // A side that is done is still applied, so it keeps its value while the other goes on.
        for (const Side& s : side)
            ApplyAdjustmentSetting(s.id, s.led);
        CSumBuf& profile = GetProfile(Profile::LineAverage);
        ScanLineAverage(profile, pass > 1);
        const adjust::PlaneSides parts = adjust::SplitPlaneSides(profile, channels);
        for (std::size_t k = 0; k < 2; ++k) {
            Side& s = side[k];
            if (s.done)
                continue;
            // The brightest sample over the side's planes, later reduced by the black level.
            const int max = static_cast<int>(adjust::SideProfile(parts, k).GetMax());
            const int black = m_sensorResults.blackLevel[k];
            const int d = max - black;
            if (pass == 1) {
                // Start 500, target 1000 and a signal of 800 give 500 x 1000 / 800 = 625. Without
                // any signal the divisor is 1, which usually drives the value to the upper limit.
                const std::int64_t level = max <= black ? 1 : d;
                s.led = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(start[k]) * s.target / level,
                                                                kFullLed));
                continue;
            }
            // Tested after the scan, so a side pinned to a limit has been measured once at that
            // value before it is given up as done.
            if (s.led >= kFullLed) {
                s.led = kFullLed;
                s.done = true;
                continue;
            }
            if (s.led < 2) {
                s.led = 1;
                s.done = true;
                continue;
            }
            // A side that reads at or below its black level has no measure of its own: it
            // counts as one code, far from any target.
            const int divisor = std::max(d > s.target ? s.target : d, 1);
            const int error = static_cast<int>(std::llabs(static_cast<long long>(d) - s.target) * 100 / divisor);
            if (error <= keys.targetRange) {
                s.done = true;
                continue;
            }
            const int step = std::max(s.step, 1);
            // Dimming goes by the fixed step and is skipped when it would reach 0 or less.
            // Brightening follows the error but moves at least one step: 625 at 25 percent gains
            // 156.
            if (d > s.target) {
                if (s.led > step)
                    s.led -= step;
            } else {
                s.led += std::max(static_cast<int>(static_cast<std::int64_t>(s.led) * error / 100), step);
            }
            s.led = std::min(s.led, kFullLed);
            // Close to the target the step is halved, for example 16, 8, 4, 2, 1. At 1 the side
            // ends, which keeps it from swinging around the target; a ledStep of 1 therefore ends
            // a side at its first correction.
            if (error < keys.targetRange + 3)
                s.step = std::max(s.step / 2, 1);
            if (s.step == 1)
                s.done = true;
        }
    }
}

// Runs the LED stage for the feeder; for the flatbed it returns at once. The order is fixed by the
// data: offsets, then black level, then saturation, then targets, then the search runs.
void CScanner::LEDAdjustment()
{
    if (scanSource == kFlatbed)
        return;
    const SensorAdjustmentKeys keys = SensorAdjustmentKeys::Load();
    SetMeasurementSettings(kScanModeLit);
    // Kept here and put back before the runs, so that these work with the same composition and
    // planes whatever the measurements in between leave in the fields.
    const std::int32_t code = composition;
    const std::uint16_t planes = channels;

    static constexpr std::int32_t kChannelStart[][2] = {{14, 0}, {18, 1}, {16, 0}, {20, 1}, {15, 0}, {19, 1}};
    for (const auto& v : kChannelStart)
        ApplyAdjustmentSetting(v[0], v[1]);
    for (std::int32_t id : {23, 25, 27, 29, 31, 33, 24, 26, 28, 30, 32, 34, 39, 42})
        ApplyAdjustmentSetting(id, 0);
    // These replace the gain of 1 that the table above gave to ids 18, 20 and 19.
    ApplyAdjustmentSetting(18, keys.frontDefaultGain);
    ApplyAdjustmentSetting(20, keys.backDefaultGain);
    ApplyAdjustmentSetting(19, keys.greenOddDefaultGain);

    AnaproOffsetAdjustment();
    // Relies on the LEDs set to 0 above and on the offsets just found.
    MeasureBlackLevel(offset[kGainCurrent][0], offset[kGainCurrent][1]);

    PostStatus("LED Adjustment...");
    const auto [saturateFront, saturateBack] = MeasureSaturateLevel();
    LogPrintf("Resolution = %d\r\n", xResolution);
    LogPrintf("SaturateLevel : Front = %d, Back = %d\n", saturateFront, saturateBack);

    const bool gray = code == 2;
    const int saturate[2] = {saturateFront, saturateBack};
    int target[2];
    for (int s = 0; s < 2; ++s) {
        const int rate = gray ? keys.saturateRateGray[s] : keys.saturateRateColor[s];
        // The percentage is taken in integers, then halved: 80 percent of 3000 is 2400, giving
        // 1200. Gray takes a third of that, 400.
        const double level = static_cast<double>(rate * saturate[s] / 100) * 0.5;
        target[s] = static_cast<int>(gray ? level / 3 : level);
    }
    const int m = gray ? 3 : 1;
    CLEDAdjustment runs;
    for (int run = 1; run <= CLEDAdjustment::kRuns; ++run) {
        int t[2];
        for (int s = 0; s < 2; ++s) {
            // For a gray target of 400, runs 1 and 4 get 133, runs 2 and 5 get 400, and runs 3 and
            // 6 get 1. In colour m is 1, so the six runs share the full target.
            if (run == 1 || run == 4)
                t[s] = target[s] / m;
            else if ((run == 3 || run == 6) && gray)
                t[s] = 1;
            else
                t[s] = target[s];
        }
        runs.SetTargets(run, t[0], t[1]);
    }

    composition = code;
    channels = planes;
    for (int run = CLEDAdjustment::kRuns; run >= 1; --run) {
        // Each run starts dark, so its scans see only the pair being searched.
        AllLEDsOff();
        const LightRun& r = runs.GetRun(run);
        AdjustLEDPair(r.frontTarget, r.backTarget, r.frontId, r.backId);
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 6; ++k)
                if (led[kLedCurrent][s][k] != 0)
                    m_sensorResults.led[s][k] = led[kLedCurrent][s][k];
    }
}
