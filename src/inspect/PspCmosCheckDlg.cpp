/*
 * Runs the LED response test: DoCheck calls TestLeds and turns a command error into a failed
 * check. TestLeds sets up a colour duplex scan, has the scanner adjust its lamps, then lights one
 * LED at a time and takes a line profile for it. CountOutOfRange and ChannelFails judge all six
 * channels of that profile, so a full run gives 36 verdicts. The LED values sit in the shared
 * scanner object, so they must be rewritten for each LED before its scans.
 */
#include "inspect/PspCmosCheckDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "pipeline/core/SumBuf.h"
#include "platform/TempFolder.h"
#include "platform/WriteFile.h"

#include <string>

namespace {

constexpr std::int32_t kMeasurementMode = 253;
constexpr int kScansPerLed = 6;

void LogLedValues(const CSetting& s)
{
    const auto& led = s.led[CSetting::kLedCurrent];
    LogPrintf("LED Value are Front(R, G, B) = (%d, %d, %d),   Back(R, G, B) = (%d, %d, %d)\n", led[0][0], led[0][1],
              led[0][2], led[1][0], led[1][1], led[1][2]);
}

void LogFrontEnd(const char* what, const std::uint8_t (&b)[9])
{
    // Entries 0 and 3 to 5 are printed as the front, 1 and 6 to 8 as the back; entry 2 is left
    // out.
    LogPrintf("%s f(%d, %d, %d, %d), b(%d, %d, %d, %d)\n", what, b[0], b[3], b[4], b[5], b[1], b[6], b[7], b[8]);
}

} // namespace

CPspCmosCheckDlg::CPspCmosCheckDlg(CResultSet& results)
    : CCheckTemplatePropertyPage(kTemplateId, results), m_messenger(*this)
{
}

std::array<std::uint32_t, 6> CPspCmosCheckDlg::CountOutOfRange(const CSumBuf& profile,
                                                               const std::array<Range, 6>& ranges)
{
    std::array<std::uint32_t, 6> counts{};
    // The profile holds six blocks of n values, one block per channel. With n = 100, pixel 5 of
    // Back Green (k = 3) is at 3 x 100 + 5 = 305.
    const std::size_t n = profile.GetSize() / 6;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 6; ++k) {
            const std::uint32_t v = profile[k * n + i];
            if (v < ranges[k].min || v > ranges[k].max) {
                LogPrintf("NG! pData:%d Min:%d Max:%d\n", v, ranges[k].min, ranges[k].max);
                ++counts[k];
            }
        }
    return counts;
}

bool CPspCmosCheckDlg::ChannelFails(std::uint32_t count, std::uint32_t n, int rateMaxPercent)
{
    // The allowed number is rounded down and may itself be reached: for n = 250 and 5 percent it
    // is 1250 / 100 = 12, so 12 pixels pass and 13 fail.
    return count > n * static_cast<std::uint32_t>(rateMaxPercent) / 100;
}

int CPspCmosCheckDlg::DoCheck()
{
    try {
        return TestLeds();
    } catch (const CCmdError& e) {
        LogPrintf("CMOS Check: command failed: %s\n", e.what());
        m_messenger.ShowStatusLines({GetCheckName(), e.GetMessageText()});
        return -1;
    }
}

int CPspCmosCheckDlg::TestLeds()
{
    m_messenger.ShowStatusLines({"CMOS Check", "Checking the sensor."});
    WaitInterval();
    bool ng = false;
    if (IsStopRequested())
        return -1;

    CScannerKorvo& s = InspectScanner();
    s.duplex = 1;
    s.bitsPerSample = 8;
    s.channels = 3;
    for (int i = 0; i < 4; ++i)
        s.filter[i] = 0;
    s.xResolution = 300;
    s.yResolution = 300;
    s.length = s.GetFullLength();
    s.scanSource = 0x10;
    s.bytesPerLine = s.BytesPerLine(s.width);
    s.windowOption = 0;
    s.TestUnitReady();
    s.AdjustLampAnapro(); // its own verdict is not this check's

    auto& leds = s.led[CSetting::kLedCurrent];
    std::uint16_t kept[2][7];
    // The loop over the LEDs zeroes the scanner's own values, so those in force after the
    // adjustment are copied first; without the copy the second LED would have nothing to be lit
    // with.
    for (int side = 0; side < 2; ++side)
        for (int v = 0; v < 7; ++v)
            kept[side][v] = leds[side][v];
    s.scanMode = kMeasurementMode;
    LogLedValues(s);
    LogFrontEnd("Gain", s.gain[CSetting::kGainCurrent]);
    LogFrontEnd("Offset", s.offset[CSetting::kGainCurrent]);

    const CInspectSettings settings = Settings();
    const std::string section = GetSection();
    const auto blackMin = static_cast<std::uint32_t>(settings.GetInt(section, "BlackLevel.Min", 0));
    const auto blackMax = static_cast<std::uint32_t>(settings.GetInt(section, "BlackLevel.Max", 960));
    const auto whiteMin = static_cast<std::uint32_t>(settings.GetInt(section, "WhiteLevel.Min", 1600));
    const auto whiteMax =
        static_cast<std::uint32_t>(settings.GetInt(section, "WhiteLevel.Max", s.IsModelGroup1() ? 3200 : 3800));

    CSumBuf profile;
    for (int side = 0; side < 2; ++side)
        for (int colour = 0; colour < 3; ++colour) {
            // Matches the order of kChannelNames: side 1 and colour 2 give 1 + 2 x 2 = 5, Back
            // Blue.
            const int led = side + 2 * colour;
            if (IsStopRequested())
                return -1;
            for (auto& sideValues : leds)
                for (auto& v : sideValues)
                    v = 0;
            // Each colour has two entries, three apart: green uses 1 and 4. The seventh entry
            // stays 0 here.
            leds[side][colour] = kept[side][colour];
            leds[side][colour + 3] = kept[side][colour + 3];

            const int rateMax = settings.GetInt(section, "NGPixelsRateMax", 5);
            std::array<Range, 6> ranges;
            // The lit LED's own channel must be bright, the other five dark. With the default
            // limits 1200 fails both ways: black ends at 960 and white starts at 1600.
            for (int k = 0; k < 6; ++k)
                ranges[static_cast<std::size_t>(k)] = k == led ? Range{whiteMin, whiteMax} : Range{blackMin, blackMax};

            // All six scans get the same profile object, and it is judged once, after the last.
            // The flag is true for each scan of the first LED and false for the other LEDs.
            for (int scan = 0; scan < kScansPerLed; ++scan)
                s.ScanLineAverage(profile, led == 0);
            const auto n = static_cast<std::uint32_t>(profile.GetSize() / 6);
            const auto counts = CountOutOfRange(profile, ranges);

            LogLedValues(s);
            LogPrintf("Gain (%d, %d)   Offset (%d, %d)\n", s.gain[CSetting::kGainCurrent][0],
                      s.gain[CSetting::kGainCurrent][1], s.offset[CSetting::kGainCurrent][0],
                      s.offset[CSetting::kGainCurrent][1]);
            for (std::size_t k = 0; k < 6; ++k) {
                LogPrintf("%s LED Response test - %s data : %d / %d\n", kChannelNames[static_cast<std::size_t>(led)],
                          kChannelNames[k], counts[k], n);
                // A failure is noted and the loops go on, so one run reports every bad pair of LED
                // and channel.
                if (ChannelFails(counts[k], n, rateMax)) {
                    SetItemResult(std::string(kChannelNames[static_cast<std::size_t>(led)]) + " LED Response test - " +
                                      kChannelNames[k] + " data",
                                  "NG");
                    ng = true;
                }
            }
            if (s.GetLogFlag())
                WriteResponseFile(kChannelNames[static_cast<std::size_t>(led)], profile);
        }

    m_messenger.ShowStatusLines({"CMOS Check", "Completed."});
    WaitInterval();
    return ng ? -1 : 0;
}

void CPspCmosCheckDlg::WriteResponseFile(const std::string& channel, const CSumBuf& profile) const
{
    const auto folder = platform::PrivateTempFolder();
    if (folder.empty())
        return;
    std::string text;
    for (std::size_t k = 0; k < 6; ++k)
        text += std::string(k ? "\t" : "") + kChannelNames[k];
    text += "\r\n";
    const std::size_t n = profile.GetSize() / 6;
    // One row per pixel, its six values gathered from the six blocks.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < 6; ++k)
            text += (k ? "\t" : "") + std::to_string(profile[k * n + i]);
        text += "\r\n";
    }
    const auto file = folder / (channel + " LED Response Data.log");
    if (const auto r = platform::WriteWholeFile(file, text); !r.Ok())
        LogPrintf("CMOS Check: %s\n", r.Text(file).c_str()); // a debug file: the test goes on
}
