/*
 * Finds the sensor's offsets and gains by measurement and keeps them in m_sensorResults. The
 * offset search runs before and after the gain search. Both write settings by identifier, take a
 * line average into the shared LineAverage profile and split it into channels: front and back on
 * the feeder, colours or even and odd elements on the flatbed. Values that cannot be brought into
 * range end the run through adjust::Fail.
 */
#include "Scanner/Scanner.h"

#include "adjust/AdjustFailure.h"
#include "adjust/ProfileParts.h"
#include "adjust/SensorAdjustmentKeys.h"
#include "app/base/Log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::uint8_t kFeeder = 0x10;
constexpr std::uint8_t kFlatbed = 0x20;
constexpr std::int32_t kScanModeLit = 253;
constexpr std::int32_t kScanModeDark = 255;
// The offsets and gains of channels 1, 2, 3 by setting identifier.
constexpr std::int32_t kOffsetIds[3] = {14, 16, 15};
constexpr std::int32_t kGainIds[3] = {18, 20, 19};

} // namespace

void CScanner::AnaproOffsetAdjustment()
{
    const SensorAdjustmentKeys keys = SensorAdjustmentKeys::Load();
    SetMeasurementSettings(kScanModeDark);
    PostStatus("Offset Adjustment ...");
    AdjustOffsets(keys.offsetStart);
    // Kept here because AnaproGainAdjustment loads its offsets from the results before it
    // measures.
    std::memcpy(m_sensorResults.offset, offset, sizeof offset);
}

// Applies startOffset to all three channels, measures once and keeps the start value for a channel
// whose lowest level lies within offsetMinData..offsetMaxData. Otherwise the offset is calculated
// from the level; the new offsets are not measured again here.
void CScanner::AdjustOffsets(int startOffset)
{
    LogPrintf("OffsetAdjsutment\n");
    const SensorAdjustmentKeys keys = SensorAdjustmentKeys::Load();
    const bool feeder = scanSource == kFeeder;
    // Flatbed gray uses channels 2 and 3 (even and odd); the feeder uses channel 1 for the front
    // and, when duplex is on, channel 2 for the back. An unused channel ends with offset 0.
    const bool used[3] = {feeder || (scanSource == kFlatbed && channels == 3),
                          (feeder && duplex != 0) || scanSource == kFlatbed, !feeder};

    for (std::int32_t id : kOffsetIds)
        ApplyAdjustmentSetting(id, startOffset);
    CSumBuf& profile = GetProfile(Profile::LineAverage);
    ScanLineAverage(profile, true);

    CSumBuf part[3];
    if (scanSource == kFlatbed && channels == 3) {
        profile.SplitInterleaved3(part[0], part[1], part[2]);
    } else if (scanSource == kFlatbed) {
        profile.SplitEvenOdd(part[1], part[2]);
    } else {
        const adjust::PlaneSides sides = adjust::SplitPlaneSides(profile, channels);
        part[0] = adjust::SideProfile(sides, 0);
        part[1] = adjust::SideProfile(sides, 1);
    }
    int level[3];
    for (int c = 0; c < 3; ++c)
        level[c] = part[c].IsEmpty() ? 0 : static_cast<int>(part[c].GetMin());
    LogPrintf("Offset Front or FB Red: %d (Min = %d)\n", startOffset, level[0]);
    LogPrintf("Offset Back or FB Blue Gray Even: %d (Min = %d)\n", startOffset, level[1]);
    LogPrintf("Offset FB Green Gray Odd: %d (Min = %d)\n", startOffset, level[2]);

    const std::string where = "AdjustOffsets: dark levels " + std::to_string(level[0]) + ", " +
                              std::to_string(level[1]) + ", " + std::to_string(level[2]);
    if ((used[0] && level[0] < keys.offsetMinData) || (used[2] && level[2] < keys.offsetMinData))
        adjust::Fail("Adjustment failed.", where + " below " + std::to_string(keys.offsetMinData));

    int value[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        if (!used[c])
            continue;
        // The calculated offset grows with the distance above offsetMinData and shrinks as the
        // gain rises, up to 255. With gain 100 and a level 50 above the minimum: 235 * 50 * 2000 /
        // 2743650 = 8.
        if (level[c] >= keys.offsetMinData && level[c] <= keys.offsetMaxData)
            value[c] = startOffset;
        else
            value[c] = std::min((335 - gain[kGainCurrent][c]) * (level[c] - keys.offsetMinData) * 2000 / 2743650, 255);
        if (value[c] < 0)
            adjust::Fail("Adjustment failed.", where + ": no offset for channel " + std::to_string(c + 1));
    }
    for (int c = 0; c < 3; ++c)
        ApplyAdjustmentSetting(kOffsetIds[c], value[c]);
}

int CScanner::GetGainTarget() const
{
    if (scanSource != kFeeder)
        return 4000;
    if (IsModelGroup3())
        return 3071;
    if (!IsModelGroup2())
        return 3685;
    return GetSensorLayout() == 2 ? 2702 : 3071;
}

// Starts at the minimum gain and calculates the next one from a channel's brightest level and the
// target. The first measurement never completes a channel, so at least two are made; a value still
// below the minimum is measured again, up to kGainPassLimit measurements.
void CScanner::AdjustGains(int minimum, int maximum)
{
    LogPrintf("GainAdjsutment\n");
    const bool flatbedColour = scanSource == kFlatbed && channels == 3;
    const bool flatbedGray = scanSource == kFlatbed && channels != 3;
    // Feeder: channel 3 is not in use; flatbed gray: channel 1 is not.
    bool done[3] = {flatbedGray, false, !flatbedColour && !flatbedGray};
    const bool used[3] = {!done[0], true, !done[2]};
    int value[3] = {minimum, minimum, minimum};
    const int target = GetGainTarget();

    for (int pass = 1; !(done[0] && done[1] && done[2]); ++pass) {
        if (pass > kGainPassLimit) {
            adjust::Fail("Adjustment failed.", "AdjustGains: gains " + std::to_string(value[0]) + ", " +
                                                   std::to_string(value[1]) + ", " + std::to_string(value[2]) +
                                                   " still outside " + std::to_string(minimum) + ".." +
                                                   std::to_string(maximum) + " after " +
                                                   std::to_string(kGainPassLimit) + " measurements");
        }
        for (int c = 0; c < 3; ++c)
            ApplyAdjustmentSetting(kGainIds[c], std::clamp(value[c], 0, 255));
        CSumBuf& profile = GetProfile(Profile::LineAverage);
        ScanLineAverage(profile, pass == 1);
        CSumBuf part[3];
        if (flatbedColour) {
            // Elements 3i, 3i+2, 3i+1 to channels 1, 2, 3.
            profile.SplitInterleaved3(part[0], part[2], part[1]);
        } else if (flatbedGray) {
            profile.SplitEvenOdd(part[1], part[2]);
        } else {
            const adjust::PlaneSides sides = adjust::SplitPlaneSides(profile, channels);
            part[0] = adjust::SideProfile(sides, 0);
            part[1] = adjust::SideProfile(sides, 1);
        }
        for (int c = 0; c < 3; ++c) {
            if (done[c])
                continue;
            // The gain just measured was in range, so the channel is finished, but its value is
            // still refined once from this level. That last value is applied after the loop
            // without another measurement.
            if (pass > 1 && value[c] >= minimum && value[c] <= maximum)
                done[c] = true;
            const int level = static_cast<int>(part[c].GetMax());
            // The distance of the gain from 335 is scaled by level / target. Gain 100, level 2000
            // and target 4000 give 335 - 117 = 218, unless the maximum is lower. A level of 4095
            // or more leaves the value as it is.
            if (level < 4095)
                value[c] = std::min(335 - (335 - value[c]) * level * 335 / target / 335, maximum);
        }
    }
    for (int c = 0; c < 3; ++c)
        if (used[c])
            ApplyAdjustmentSetting(kGainIds[c], std::clamp(value[c], 0, 255));
    LogPrintf("Gain Adjustment Front(%d), Back(%d)\n", gain[kGainCurrent][0], gain[kGainCurrent][1]);
}

void CScanner::AnaproGainAdjustment()
{
    const SensorAdjustmentKeys keys = SensorAdjustmentKeys::Load();
    SetMeasurementSettings(kScanModeLit);
    std::memcpy(offset, m_sensorResults.offset, sizeof offset);
    int minimum = 0;
    if (channels == 3) {
        PostStatus("Gain Adjustment...");
        SetColorMode(kColorFull);
        minimum = keys.redGainMin;
    } else if (channels == 1) {
        PostStatus("Gain Adjustment...");
        SetColorMode(kColorPlain);
        minimum = keys.grayGainMin;
    }
    // After the colour mode, which takes its LED values from the colour block: the gains
    // are measured with the LED adjustment's values.
    for (int s = 0; s < 2; ++s)
        std::copy(std::begin(m_sensorResults.led[s]), std::end(m_sensorResults.led[s]), led[kLedCurrent][s]);
    // Other channel counts get no gain search, and the stored gains stay as they were.
    if (channels != 3 && channels != 1)
        return;
    AdjustGains(minimum, keys.gainMax);
    std::memcpy(m_sensorResults.gain, gain, sizeof gain);
}

void CScanner::AnaproAdjustment()
{
    ApplyAdjustmentSetting(17, 0);
    for (std::int32_t id : {13, 14, 18, 16, 20, 15})
        ApplyAdjustmentSetting(id, 0);
    ApplyAdjustmentSetting(20, 0);
    AllLEDsOff();
    // The offset formula reads the current gains, so the offsets are searched once more after the
    // gains have been found.
    AnaproOffsetAdjustment();
    AnaproGainAdjustment();
    AnaproOffsetAdjustment();
    // Brings the whole gain table back to what the gain search saved, whatever the second offset
    // run has set.
    std::memcpy(gain, m_sensorResults.gain, sizeof gain);
    LogPrintf("Gain Gray  Front (%d)\n", gain[kGainGray][0]);
    LogPrintf("Gain Gray  Back  (%d)\n", gain[kGainGray][1]);
    LogPrintf("Gain Red   Front (%d)\n", gain[kGainRedDropout][0]);
    LogPrintf("Gain Green Front (%d)\n", gain[kGainGreenDropout][0]);
    LogPrintf("Gain Blue  Front (%d)\n", gain[kGainBlueDropout][0]);
    LogPrintf("Gain Red Emphasis Front (%d)\n", gain[kGainRedEmphasis][0]);
    LogPrintf("Gain Emboss Front(%d)\n", gain[kGainEmboss][0]);
}
