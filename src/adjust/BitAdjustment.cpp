/*
 * Measures a black and a white line using the results kept in m_sensorResults, checks both against
 * the limits of SensorAdjustmentKeys and turns the white profile into shading coefficients. The
 * order matters: the LEDs are off for black and get their adjusted values for white. The profiles
 * belong to the scanner, so Black, White, the shading planes and Shading remain available after
 * the run. A failed check throws before any coefficients are made.
 */
#include "Scanner/Scanner.h"

#include "adjust/AdjustFailure.h"
#include "adjust/ProfileParts.h"
#include "adjust/SensorAdjustmentKeys.h"
#include "app/base/Log.h"
#include "platform/TempFolder.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint8_t kFeeder = 0x10;
constexpr std::uint8_t kFlatbed = 0x20;
constexpr std::int32_t kScanModeDark = 255;
constexpr std::int32_t kScanModeWhiteCheck = 254;

// With the dump switch on, the profile as text in the temporary folder.
void Dump(const CScanner& scanner, const CSumBuf& profile, const char* name)
{
    if (scanner.GetLogFlag() == 0)
        return;
    const std::filesystem::path file = platform::PrivateTempFolder() / name;
    const platform::WriteFileResult written = profile.SaveText(file);
    if (!written.Ok()) {
        // A debug file only: the adjustment goes on without it.
        LogPrintf("%s\n", written.Text(file).c_str());
        return;
    }
    LogPrintf("Dump Text %s\n", file.string().c_str());
}

} // namespace

// Returns 1 when the levels of the given range lie within minimum..maximum, both limits included,
// and 0 with a log line otherwise; the maximum is tested first. With limits 10 and 200, a level of
// 200 passes and 201 fails. A negative start counts as 0.
int CScanner::CheckRange(const CSumBuf& profile, int minimum, int maximum, int start, int length)
{
    LogPrintf("Check Range Min = %d, Max = %d, Start = %d, Length = %d\n", minimum, maximum, start, length);
    const std::size_t from = static_cast<std::size_t>(std::max(start, 0));
    const std::uint32_t max = profile.GetMaxInRange(from, length);
    const std::uint32_t min = profile.GetMinInRange(from, length);
    // Compared as 64-bit numbers, so a negative limit is not turned into a large unsigned one.
    if (static_cast<std::int64_t>(max) > maximum) {
        LogPrintf("Check Range - Max Error = %d\n", static_cast<int>(max));
        return 0;
    }
    if (static_cast<std::int64_t>(min) < minimum) {
        LogPrintf("Check Range - Min Error = %d\n", static_cast<int>(min));
        return 0;
    }
    return 1;
}

void CScanner::BitAdjustment()
{
    ClearScanModeFlag();
    SetMeasurementSettings(scanMode);
    std::memset(filter, 0, sizeof filter);
    const SensorAdjustmentKeys keys = SensorAdjustmentKeys::Load();
    const bool feeder = scanSource == kFeeder;
    const bool flatbed = scanSource == kFlatbed;

    // Black: every LED off, the adjusted gains.
    scanMode = kScanModeDark;
    AllLEDsOff();
    std::memcpy(gain, m_sensorResults.gain, sizeof gain);
    CSumBuf& black = GetProfile(Profile::Black);
    ScanLineAverage(black, true, 1);
    Dump(*this, black, "Black.txt");

    // With blackCheck at 0 the limits are skipped, and BlackFront and BlackBack are not filled in
    // this run.
    if (keys.blackCheck != 0) {
        struct Part {
            CSumBuf profile;
            const char* error;
            int start;
        };
        std::vector<Part> parts;
        if (flatbed && channels == 3) {
            CSumBuf r, g, b;
            black.SplitInterleaved3(r, g, b);
            parts = {{r, "Black Level Error - Red", keys.ignorePixelsFront},
                     {g, "Black Level Error - Green", keys.ignorePixelsFront},
                     {b, "Black Level Error - Blue", keys.ignorePixelsFront}};
        } else if (flatbed) {
            CSumBuf even, odd;
            black.SplitEvenOdd(even, odd);
            parts = {{even, "Black Level Error - Even", keys.ignorePixelsFront},
                     {odd, "Black Level Error - Odd", keys.ignorePixelsFront}};
        } else {
            const adjust::PlaneSides sides = adjust::SplitPlaneSides(black, channels);
            GetProfile(Profile::BlackFront) = adjust::SideProfile(sides, 0);
            GetProfile(Profile::BlackBack) = adjust::SideProfile(sides, 1);
            parts = {{GetProfile(Profile::BlackFront), "Black Level Error - Front", keys.ignorePixelsFront},
                     {GetProfile(Profile::BlackBack), "Black Level Error - Back",
                      feeder ? keys.ignorePixelsBack : keys.ignorePixelsFront}};
        }
        for (const Part& p : parts)
            if (CheckRange(p.profile, keys.blackMin, keys.blackMax, p.start, -1) == 0)
                adjust::Fail(p.error, "BitAdjustment: black level check");
    }

    // White: the adjusted gains, offsets and LED values.
    std::memcpy(gain, m_sensorResults.gain, sizeof gain);
    std::memcpy(offset, m_sensorResults.offset, sizeof offset);
    for (int s = 0; s < 2; ++s)
        std::copy(std::begin(m_sensorResults.led[s]), std::end(m_sensorResults.led[s]), led[kLedCurrent][s]);
    scanMode = kScanModeWhiteCheck;
    CSumBuf& white = GetProfile(Profile::White);
    ScanLineAverage(white, false);
    Dump(*this, white, "Shading.txt");

    CSumBuf& plane1 = GetProfile(Profile::ShadingPlane1);
    CSumBuf& plane2 = GetProfile(Profile::ShadingPlane2);
    CSumBuf& plane3 = GetProfile(Profile::ShadingPlane3);
    std::size_t planes = 1;
    // The feeder's colour profile holds one plane after the other, the flatbed's mixes them
    // element by element, so the splits differ. Flatbed gray is divided into even and odd
    // elements, and feeder gray is one plane.
    if (channels == 3) {
        planes = 3;
        if (flatbed)
            white.SplitInterleaved3(plane1, plane2, plane3);
        else
            white.SplitThirds(plane1, plane2, plane3);
    } else if (flatbed) {
        planes = 2;
        white.SplitEvenOdd(plane1, plane2);
    } else {
        plane1 = white;
    }

    if (keys.whiteCheck != 0) {
        CSumBuf* plane[3] = {&plane1, &plane2, &plane3};
        // Counts down from the last plane; testing p before the decrement ends the unsigned loop
        // after plane 0.
        for (std::size_t p = planes; p-- > 0;) {
            // In duplex a plane holds the front half and then the back half, and each half has its
            // own start position for the check.
            if (feeder && duplex != 0) {
                CSumBuf front, back;
                plane[p]->SplitHalves(front, back);
                if (CheckRange(front, keys.whiteMin, keys.whiteMax, keys.ignorePixelsFront, -1) == 0)
                    adjust::Fail("White Level Error - Front", "BitAdjustment: white level check");
                if (CheckRange(back, keys.whiteMin, keys.whiteMax, keys.ignorePixelsBack, -1) == 0)
                    adjust::Fail("White Level Error - Back", "BitAdjustment: white level check");
            } else if (CheckRange(*plane[p], keys.whiteMin, keys.whiteMax, keys.ignorePixelsFront, -1) == 0) {
                adjust::Fail("White Level Error - Front", "BitAdjustment: white level check");
            }
        }
    }

    // Shading coefficients: the white target (24 bits, 8 of them fraction) over each level.
    CSumBuf& shading = GetProfile(Profile::Shading);
    // A copy, so White keeps its levels while the coefficients replace the values here, element
    // for element.
    shading = white;
    // The mask keeps the product within 32 bits. A target of 200 gives 51200; over a level of 160
    // that is 320, or 1.25 with 8 bits of fraction. A level of 0 stays 0, which avoids a division
    // by zero.
    const std::uint32_t scaled = (static_cast<std::uint32_t>(keys.whiteTarget) & 0xFFFFFF) * 256;
    for (std::uint32_t& v : shading.Values())
        if (v != 0)
            v = scaled / v;
    Dump(*this, shading, "whiteR.txt");

    // The dropout and red-emphasis bytes.
    std::memset(filter, 0, 4);
}
