/*
 * Sets the scanner's analogue offset, LED values and gain for both sides by measuring and
 * correcting in turn. AdjustLampAnapro clears the registers and runs the steps; they work on the
 * scanner's own setting fields, so each builds on what the previous one left there. A measurement
 * sets scanMode first, then goes through MeasureForLamp; MeasureLampLevels pairs a dark and a lit
 * one and reduces the difference to one level a side, and to one a colour with three planes. The
 * formulas then turn these levels into register values, and the colour masks are applied to the
 * LEDs last.
 */
#include "Scanner/Scanner.h"

#include "adjust/ProfileParts.h"
#include "adjust/ScopedRestore.h"
#include "app/base/Log.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kCurrent = CSetting::kGainCurrent;
constexpr int kLeds = CSetting::kLedCurrent;
constexpr std::int32_t kScanModeDark = 255;
constexpr std::int32_t kScanModeLit = 254;
constexpr std::uint16_t kFullLed = 8191;
constexpr int kLowLedReference = 150;
constexpr int kGrayLedReference = 400;

// Clamping comes before the narrowing to 16 bits; a negative or too large result would otherwise
// wrap to an unrelated LED value.
std::uint16_t LedRange(std::int64_t value)
{
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, kFullLed));
}

void LogStepResult(const tagSETTING& s, const char* step)
{
    const auto& f = s.led[kLeds][0];
    const auto& b = s.led[kLeds][1];
    LogPrintf("\t%s result------------------->\n", step);
    LogPrintf("\t\tGain Front : %d, Back %d\n", s.gain[kCurrent][0], s.gain[kCurrent][1]);
    LogPrintf("\t\tOffset Front : %d, Back %d\n", s.offset[kCurrent][0], s.offset[kCurrent][1]);
    LogPrintf("\t\tLED Front : (%d, %d, %d), Back : (%d, %d, %d)\n", f[0], f[1], f[2], b[0], b[1], b[2]);
    LogPrintf("\t%s result <-------------------\n", step);
}

void LogSixLeds(const char* label, const tagSETTING& s)
{
    const auto& f = s.led[kLeds][0];
    const auto& b = s.led[kLeds][1];
    LogPrintf("\t%s(R, G, B) Front : (%d, %d, %d), Back : (%d, %d, %d)\n", label, f[0], f[1], f[2], b[0], b[1], b[2]);
}

void LogSixLevels(const CScanner::LampLevels& l)
{
    const auto& f = l.colour[0];
    const auto& b = l.colour[1];
    LogPrintf("\tLevel(R, G, B) Front : (%d, %d, %d), Back : (%d, %d, %d)\n", f[0], f[1], f[2], b[0], b[1], b[2]);
}

void SetSixLeds(tagSETTING& s, const int (&rgb)[3])
{
    for (auto& side : s.led[kLeds])
        for (int c = 0; c < 3; ++c)
            side[c] = LedRange(rgb[c]);
}

// The front end's channel value of a side and its per-colour copies (3-5 front, 6-8 back).
void SetSideValue(std::uint8_t (&block)[9], int side, int value)
{
    const auto v = static_cast<std::uint8_t>(value);
    block[side] = v;
    for (int c = 0; c < 3; ++c)
        block[3 + 3 * side + c] = v;
}

} // namespace

int CScanner::LampOffsetTarget() const { return IsModelGroup2() || IsModelGroup3() ? 9 : 10; }

int CScanner::LampGainTarget() const
{
    // Group 3 is tested first, so the sensor layout matters for group 2 alone.
    if (IsModelGroup3())
        return 3071;
    if (IsModelGroup2())
        return GetSensorLayout() == 2 ? 2702 : 3071;
    return 3000;
}

void CScanner::MeasureForLamp(CSumBuf& profile)
{
    SetMeasurementSettings(scanMode);
    std::uint8_t kept[sizeof filter];
    std::memcpy(kept, filter, sizeof filter);
    CScopedRestore restore([&] { std::memcpy(filter, kept, sizeof filter); });
    // The colour filter is cleared for the scan and put back when the function is left. In these
    // measurements a dropped or kept colour takes effect through the LEDs, in ApplyLEDMasks.
    std::memset(filter, 0, sizeof filter);
    ScanLineAverage(profile, true, 0);
}

// filter[0] and filter[1] name the colour to drop on the front and back, filter[2] and filter[3]
// the one to keep, with 1 to 3 for the LED values 0 to 2. A front keep value of 2 leaves only v[1]
// lit. Keeping and dropping the same colour turns all three off.
void CScanner::ApplyLEDMasks()
{
    for (int s = 0; s < 2; ++s) {
        auto& v = led[kLeds][s];
        switch (filter[2 + s]) { // keep only this colour
        case 1: v[1] = v[2] = 0; break;
        case 2: v[0] = v[2] = 0; break;
        case 3: v[0] = v[1] = 0; break;
        default: break;
        }
        if (filter[s] >= 1 && filter[s] <= 3) // drop this colour
            v[filter[s] - 1] = 0;
    }
}

// Kind 0 measures with the present channels and LEDs; kinds 1 and 2 use one or three channels with
// the LEDs full on. Only channels is put back: the LED values stay as driven, masks included, and
// scanMode stays lit, so a caller that needs other LED values must set them again.
CScanner::LampLevels CScanner::MeasureLampLevels(int kind)
{
    const std::uint16_t remembered = channels;
    CScopedRestore restore([&] { channels = remembered; });
    if (kind == 1)
        channels = 1;
    else if (kind == 2)
        channels = 3;

    CSumBuf dark, lit;
    scanMode = kScanModeDark;
    MeasureForLamp(dark);
    scanMode = kScanModeLit;
    // The full value goes in after the dark scan and before the masks; the other way round it
    // would relight a dropped colour.
    if (kind == 1 || kind == 2)
        for (auto& side : led[kLeds])
            side[0] = side[1] = side[2] = kFullLed;
    ApplyLEDMasks();
    MeasureForLamp(lit);
    // Both scans use the same channels, so their samples line up. Taking the dark one off leaves
    // the share that comes from the light, never below 0.
    SubtractFloor(lit, dark, 0);

    LampLevels out;
    const adjust::PlaneSides parts = adjust::SplitPlaneSides(lit, channels);
    int level[2] = {0, 0};
    for (std::size_t s = 0; s < 2; ++s) {
        if (parts.planes == 3) {
            // With three planes a side's level is the maximum of its weakest counted colour, the
            // one that limits how bright all of them can be. The colour levels are written only
            // here, so callers measuring one plane must use front and back.
            int smallest = -1;
            for (std::size_t c = 0; c < 3; ++c) {
                const int max = static_cast<int>(parts.part[c][s].GetMax());
                out.colour[s][c] = max;
                // A dropped colour does not count, and with a keep-only colour nothing but
                // that colour does: the others are dark by the mask, and their maximum would
                // aim the mode's light at the dark level.
                const int colour = static_cast<int>(c + 1);
                const bool masked = filter[s] == colour || (filter[2 + s] >= 1 && filter[2 + s] <= 3 &&
                                                           filter[2 + s] != colour);
                if (!masked && (smallest < 0 || max < smallest))
                    smallest = max;
            }
            // When the masks rule out all three colours, smallest is still -1 and the level
            // becomes 0.
            level[s] = std::max(smallest, 0);
        } else {
            level[s] = static_cast<int>(parts.part[0][s].GetMax());
        }
    }
    out.front = level[0];
    out.back = level[1];
    return out;
}

int CScanner::LampOffsetAdjustment()
{
    LogPrintf("OffsetAdjustment\n");
    std::uint16_t kept[2][7];
    std::memcpy(kept, led[kLeds], sizeof kept);
    // The LED values are put back on leaving, so this step changes nothing but the offsets, and
    // its second run does not disturb the light already set.
    CScopedRestore restore([&] { std::memcpy(led[kLeds], kept, sizeof kept); });

    CSumBuf dark;
    scanMode = kScanModeDark;
    MeasureForLamp(dark);
    const adjust::PlaneSides parts = adjust::SplitPlaneSides(dark, channels);
    int level[2];
    for (std::size_t s = 0; s < 2; ++s) {
        // The lowest sample over all planes of a side is what gets moved to the target, a few
        // codes above 0; an average would let the darkest samples fall below it.
        std::uint32_t smallest = parts.part[0][s].GetMin();
        for (std::size_t p = 1; p < parts.planes; ++p)
            smallest = std::min(smallest, parts.part[p][s].GetMin());
        level[s] = static_cast<int>(smallest);
    }
    LogPrintf("\tLevel Front : %d, Back : %d\n", level[0], level[1]);
    const int target = LampOffsetTarget();
    // The correction starts from the present gain and offset, so a repeated run refines the
    // earlier result instead of starting over.
    for (int s = 0; s < 2; ++s)
        SetSideValue(offset[kCurrent], s,
                     GetOffsetRegister_Feeder(level[s], gain[kCurrent][s], offset[kCurrent][s], target));
    LogPrintf("\tOffset Front : %d, Back : %d\n", offset[kCurrent][0], offset[kCurrent][1]);
    return 1;
}

int CScanner::LampLightAdjustment()
{
    LogPrintf("LightAdjustment\n");
    const bool group2 = IsModelGroup2(), group3 = IsModelGroup3();
    // Groups 2 and 3 are measured in three channels even for a gray scan. c0 keeps the mode asked
    // for, which still decides the limit below.
    const std::uint16_t c0 = channels;
    CScopedRestore restore([&] { channels = c0; });
    if (group2 || group3)
        channels = 3;

    LogPrintf("\tStep1\n");
    const LampLevels saturate = MeasureLampLevels(1);
    const LampLevels colourMax = MeasureLampLevels(2);
    LogPrintf("\tSaturateLevel : Front %d, Back %d\n", saturate.front, saturate.back);
    LogPrintf("\tColorMaxLevel : Front %d, Back %d\n", colourMax.front, colourMax.back);

    LogPrintf("\tStep2\n");
    // Half the level reached with all LEDs full on. This stays the target for gray; with three
    // channels it is capped or replaced below.
    int target[2] = {saturate.front * 50 / 100, saturate.back * 50 / 100};
    const int cmax[2] = {colourMax.front, colourMax.back};
    const bool dropped = filter[0] != 0 || filter[1] != 0;
    if (channels == 3) {
        if (group3 || group2) {
            int limit = 0;
            // Later tests override earlier ones, so a dropped colour wins over gray. Of 4096 this
            // gives 2048 for colour, 1024 for gray and 1515 with a dropped colour.
            if (group3) {
                int l = 50;
                if (c0 == 1)
                    l = 25;
                if (dropped)
                    l = 37;
                limit = l * 4096 / 100;
            } else {
                // The same order of tests as for group 3. With 3071 the limits are 2917 for
                // colour, 952 for gray and 1904 with a dropped colour.
                int p = 95;
                if (c0 == 1)
                    p = 31;
                if (dropped)
                    p = 62;
                limit = p * (GetSensorLayout() == 2 ? 2702 : 3071) / 100;
            }
            // A target above the weakest colour's level at full LED could not be reached by that
            // colour, so the measured maximum caps it.
            for (int s = 0; s < 2; ++s)
                target[s] = std::min(cmax[s], limit);
        } else {
            // Keeps a tenth in reserve below the weakest colour's maximum: saturation 4000 and
            // colour maximum 2000 give min(2000, 1800) = 1800.
            for (int s = 0; s < 2; ++s)
                target[s] = std::min(target[s], cmax[s] * 90 / 100);
        }
        LogPrintf("\tTarget(Color) Front : %d, Back : %d\n", target[0], target[1]);
    } else {
        LogPrintf("\tTarget(Gray) Front : %d, Back : %d\n", target[0], target[1]);
    }

    LogPrintf("\tStep3\n");
    // Two reference points a colour are measured here, so the LED value is read off a line that
    // need not pass through zero. Both sets of levels must be taken before the loop overwrites the
    // LEDs.
    if (channels == 3 && group2) {
        const int low[3] = {kLowLedReference, kLowLedReference, kLowLedReference};
        SetSixLeds(*this, low);
        const LampLevels lowLevels = MeasureLampLevels(0);
        LogSixLeds("LEDRefL", *this);
        LogSixLevels(lowLevels);
        const int high300[3] = {500, 920, 540}, high600[3] = {1000, 1800, 1100};
        const auto& high = xResolution > 300 ? high600 : high300;
        SetSixLeds(*this, high);
        const LampLevels highLevels = MeasureLampLevels(0);
        LogSixLeds("LEDRefH", *this);
        LogSixLevels(highLevels);
        // A colour whose two levels are equal, or a target of 0, yields LED 0. LedRange catches
        // results that the line carries past either end of the range.
        for (std::size_t s = 0; s < 2; ++s)
            for (std::size_t c = 0; c < 3; ++c)
                led[kLeds][s][c] = LedRange(InterpolateLED(kLowLedReference, lowLevels.colour[s][c], high[c],
                                                           highLevels.colour[s][c], target[s]));
    } else if (channels == 3) {
        // One reference point is enough here because the level is taken as proportional to the LED
        // value. Reference 800, level 1600 and target 2000 give 2000 x 800 / 1600 = 1000.
        const int group3At300[3] = {600, 900, 600}, group3Above[3] = {1200, 1800, 1200}, others[3] = {800, 800, 800};
        const auto& reference = group3 ? (xResolution > 300 ? group3Above : group3At300) : others;
        SetSixLeds(*this, reference);
        const LampLevels levels = MeasureLampLevels(0);
        LogSixLeds("LEDRef", *this);
        LogSixLevels(levels);
        // A colour that measured 0 is left alone to avoid dividing by zero: it keeps its reference
        // value, or the 0 its mask gave it.
        for (std::size_t s = 0; s < 2; ++s)
            for (std::size_t c = 0; c < 3; ++c)
                if (levels.colour[s][c] != 0)
                    led[kLeds][s][c] = LedRange(static_cast<std::int64_t>(target[s]) * reference[c] /
                                                levels.colour[s][c]);
    } else {
        const int gray[3] = {kGrayLedReference, kGrayLedReference, kGrayLedReference};
        SetSixLeds(*this, gray);
        const LampLevels levels = MeasureLampLevels(0);
        LogSixLeds("LEDRef", *this);
        LogPrintf("\tLevel Front : %d, Back : %d\n", levels.front, levels.back);
        const int level[2] = {levels.front, levels.back};
        // One plane gives one level a side, so the three LEDs are scaled alike: target 2000 at
        // level 1000 turns 400 into 800.
        for (std::size_t s = 0; s < 2; ++s)
            if (level[s] != 0)
                for (std::size_t c = 0; c < 3; ++c)
                    led[kLeds][s][c] = LedRange(static_cast<std::int64_t>(target[s]) * kGrayLedReference / level[s]);
        // The loop above writes all three LEDs, masked ones too, so the masks have to be applied
        // again.
        ApplyLEDMasks();
        LogPrintf("\tLED Front : %d, Back : %d\n", led[kLeds][0][0], led[kLeds][1][0]);
        return 1;
    }
    // The loops above may have given a masked colour a value again; this clears it before the gain
    // step measures with these LEDs.
    ApplyLEDMasks();
    LogSixLeds("LED", *this);
    return 1;
}

int CScanner::LampGainAdjustment()
{
    LogPrintf("GainAdjustment\n");
    // Read and shown for the record; the model decides the target.
    LogPrintf("\tGainTarget = %d\n", platform::AppProfile().GetInt("Scanner", "GainTarget", 3000));
    const int target = LampGainTarget();
    // Kind 0 leaves the LED values of the light step in force, so the gain covers just what is
    // missing from there to the target.
    const LampLevels levels = MeasureLampLevels(0);
    LogPrintf("\tFront : %d, Back : %d\n", levels.front, levels.back);
    const int level[2] = {levels.front, levels.back};
    // Level 2000, target 3000 and gain 0 give a gain of 56.
    for (int s = 0; s < 2; ++s)
        SetSideValue(gain[kCurrent], s, GetGainRegister(level[s], gain[kCurrent][s], target));
    LogPrintf("\tGain Front : %d, Back : %d\n", gain[kCurrent][0], gain[kCurrent][1]);
    return 1;
}

int CScanner::AdjustLampAnapro()
{
    LogPrintf("AdjustLampAnapro       (Mode : %s   %dDPI)\n", channels == 3 ? "Color" : "Gray", xResolution);
    const std::int32_t remembered = duplex;
    CScopedRestore restore([&] { duplex = remembered; });
    // The steps read levels of both sides, so duplex is forced on for the run and put back
    // afterwards, also when a step ends it early.
    duplex = 1;
    // The steps correct from the current registers, so values left from an earlier run would carry
    // into the result.
    std::memset(gain[kCurrent], 0, sizeof gain[kCurrent]);
    std::memset(offset[kCurrent], 0, sizeof offset[kCurrent]);
    std::memset(led[kLeds], 0, sizeof led[kLeds]);

    struct Step {
        int (CScanner::*run)();
        const char* name;
    };
    // The order matters: the light is set with the dark level already placed and the gain at 0,
    // and the gain is computed from the levels that light gives. Raising the gain also amplifies
    // the dark level, so the offset is corrected once more at the end.
    static constexpr Step kSteps[] = {
        {&CScanner::LampOffsetAdjustment, "OffsetAdjustment"},
        {&CScanner::LampLightAdjustment, "LightAdjustment"},
        {&CScanner::LampGainAdjustment, "GainAdjustment"},
        {&CScanner::LampOffsetAdjustment, "OffsetAdjustment"},
    };
    for (const Step& step : kSteps) {
        // A step returning 0 ends the run; registers set up to then keep their new values.
        if ((this->*step.run)() == 0)
            return 0;
        LogStepResult(*this, step.name);
    }
    return 1;
}
