/*
 * Drives the ultrasonic page of CAnalogDlg against a virtual scanner and checks what its bars,
 * texts, lamps and graph show. A test sets the device's state, opens the dialog through
 * PollRig::Run and passes steps that look at the page while it is open. Data reaches the page in
 * two ways: Tick lets the dialog's own poll read the device, while ShowBlock hands the page a
 * hand-made block of 128 bytes. In such a block byte 7 carries the sonic level and byte 42 the
 * detector's decisions. The failure tests use Tick, because the fault lies between device and
 * poll.
 */
#include "PollRig.h"

#include "service/AnalogDlg.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace servicetest;
namespace automation = ui::automation;
using vscanner::UssLevel;

namespace {

constexpr int kOn = 187, kOff = 186;

// Formats a level as the page's texts do, with at least two upper-case digits: 6 gives "06" and
// 255 gives "FF". The buffer has room for three digits and the terminator, so a byte value always
// fits.
std::string Hex2(unsigned v)
{
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v);
    return t;
}

// The page's value of a level as its bar shows it; its text and the graph's newest point
// must say the same.
unsigned ShownLevel(CAnalogUSSExDlg& page, int bar, int text, std::size_t curve)
{
    // The bar position is the reference; the text and the last curve point are compared with it.
    const unsigned v = static_cast<unsigned>(page.Item(bar).Pos());
    EXPECT_EQ(page.GetDlgItemText(text), Hex2(v)) << "text " << text;
    const auto& curves = page.Item(CAnalogUSSExDlg::IDC_GRAPH).Graph().curves;
    EXPECT_EQ(curves.size(), 3u);
    // EXPECT_EQ does not stop the function, so the size is tested again before indexing. Calling
    // back() on an empty curve would be undefined.
    if (curves.size() == 3 && !curves[curve].empty()) {
        EXPECT_EQ(curves[curve].back(), v) << "curve " << curve;
    }
    return v;
}

TEST(UltrasonicMonitor, ShowsTheLevelsOfAGoodANoisyAndAStuckSensor)
{
    struct Case {
        const char* what;
        UssLevel level;
        unsigned sonicMin, sonicMax, noiseMin, noiseMax;
    };
    // The levels vary from block to block, so each case gives inclusive ranges, not exact values.
    // A stuck sensor is the exception: its ranges are 0 to 0.
    const Case cases[] = {
        {"good", UssLevel::Good, 0x7E, 0x82, 0x06, 0x0A},
        {"noisy", UssLevel::Noisy, 0x7D, 0x83, 45, 90},
        {"stuck", UssLevel::Stuck, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case starts the block count and the curves from nothing, which the
        // exact counts of five below rely on.
        PollRig r;
        r.rig.device->SetUssLevel(c.level);
        CAnalogDlg dlg;
        r.Run(dlg, {[&] {
            CAnalogUSSExDlg& page = dlg.UssPage();
            EXPECT_EQ(dlg.ShownPage(), &page);
            EXPECT_EQ(dlg.Item(1234).Items(), std::vector<std::string>{"USS"});
            for (int id : {1274, 1273, 1275})
                EXPECT_EQ(page.Item(id).Max(), 255) << "bar " << id;
            for (int id : {1293, 1294, 1274, 1270, 1295, 1273, 1271})
                EXPECT_TRUE(page.Item(id).Enabled()) << "control " << id;
            // Five poll rounds must give five blocks and five points on the curve, so a block read
            // twice or dropped would show.
            r.Tick(dlg, 5);
            EXPECT_EQ(page.Blocks(), 5);
            const auto& curves = page.Item(CAnalogUSSExDlg::IDC_GRAPH).Graph().curves;
            ASSERT_EQ(curves.size(), 3u);
            EXPECT_EQ(curves[0].size(), 5u) << "one point a block";
            // The last argument is the curve's index: 0 is sonic, 1 is noise and 2 is paper.
            const unsigned sonic = ShownLevel(page, 1274, 1270, 0);
            const unsigned noise = ShownLevel(page, 1273, 1271, 1);
            const unsigned paper = ShownLevel(page, 1275, 1272, 2);
            EXPECT_GE(sonic, c.sonicMin);
            EXPECT_LE(sonic, c.sonicMax);
            EXPECT_GE(noise, c.noiseMin);
            EXPECT_LE(noise, c.noiseMax);
            // The paper level lies 20 below the sonic level of the same block, for example 0x80 -
            // 20 = 0x6C. With a stuck sensor sonic is 0, and the unsigned subtraction would wrap
            // round, so 0 is expected directly.
            EXPECT_EQ(paper, c.level == UssLevel::Stuck ? 0u : sonic - 20);
            for (int id : {1266, 1267, 1268, 1269})
                EXPECT_EQ(page.Item(id).Picture(), kOff) << "lamp " << id;
            // The headless dump carries the graph's numbers.
            const std::string dump = automation::Dump(dlg);
            EXPECT_NE(dump.find("1299 graph \"\" visible=1 enabled=1 checked=0 range=0..255 curves=3\n  curve "),
                      std::string::npos)
                << dump;
            std::string newest;
            // Rebuilds the noise curve's line of the dump, oldest point first. The closing line
            // break in the search below makes the match reach the end of the line, so extra points
            // would fail it.
            for (double v : curves[1])
                newest += " " + std::to_string(static_cast<int>(v));
            EXPECT_NE(dump.find("curve" + newest + "\n"), std::string::npos) << dump;
        }});
    }
}

TEST(UltrasonicMonitor, LampsShowTheDetectorsDecisionsOfByte42)
{
    // 0x84 is 1000 0100 in binary, so bits 7 and 2 light two lamps. 0x73 is 0111 0011: it sets
    // bits outside the three that count, and no lamp may light.
    struct Case {
        std::uint8_t decisions;
        int detect, byLevel, detectPaper;
    };
    // Bit 7 "Detect", bit 3 "By Level", bit 2 "Detect Paper"; "By Phase" always grey.
    const Case cases[] = {
        {0x84, kOn, kOff, kOn}, {0x04, kOff, kOff, kOn}, {0x08, kOff, kOn, kOff},
        {0x80, kOn, kOff, kOff}, {0x73, kOff, kOff, kOff}, {0xFF, kOn, kOn, kOn},
    };
    PollRig r;
    CAnalogDlg dlg;
    r.Run(dlg, {[&] {
        CAnalogUSSExDlg& page = dlg.UssPage();
        std::vector<std::uint8_t> block(128, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(Hex2(c.decisions));
            block[42] = c.decisions;
            block[7] = c.decisions; // a distinct level per block
            page.ShowBlock(block);
            EXPECT_EQ(page.Item(1266).Picture(), c.detect);
            EXPECT_EQ(page.Item(1267).Picture(), c.byLevel);
            EXPECT_EQ(page.Item(1269).Picture(), c.detectPaper);
            EXPECT_EQ(page.Item(1268).Picture(), kOff);
            for (int id = 1276; id <= 1283; ++id)
                EXPECT_EQ(page.Item(id).Picture(), kOff);
            EXPECT_EQ(page.GetDlgItemText(1270), Hex2(c.decisions));
        }
        // A block shorter than 128 bytes changes nothing.
        const long long shown = page.Blocks();
        // The last case left 0xFF on the page. If these 127 zeros were accepted, the lamps would
        // go out and the text would become "00".
        std::vector<std::uint8_t> shortBlock(127, 0);
        page.ShowBlock(shortBlock);
        EXPECT_EQ(page.Blocks(), shown);
        EXPECT_EQ(page.Item(1266).Picture(), kOn);
        EXPECT_EQ(page.GetDlgItemText(1270), "FF");

        // The scanner's own double-feed report, through the poll.
        r.rig.device->SetDoubleFeed(true);
        r.Tick(dlg);
        for (int id : {1266, 1267, 1269})
            EXPECT_EQ(page.Item(id).Picture(), kOn) << "lamp " << id;
    }});
}

// With 130 blocks numbered 0 to 129 and room for 100 points, the first 30 must have dropped out,
// which leaves 30 at the front and 129 at the back.
TEST(UltrasonicMonitor, TheGraphKeepsTheNewestHundredBlocks)
{
    PollRig r;
    CAnalogDlg dlg;
    r.Run(dlg, {[&] {
        CAnalogUSSExDlg& page = dlg.UssPage();
        std::vector<std::uint8_t> block(128, 0);
        for (int i = 0; i < 130; ++i) {
            block[7] = static_cast<std::uint8_t>(i);
            page.ShowBlock(block);
        }
        const auto& sonic = page.Item(CAnalogUSSExDlg::IDC_GRAPH).Graph().curves.at(0);
        ASSERT_EQ(sonic.size(), 100u);
        EXPECT_EQ(sonic.front(), 30);
        EXPECT_EQ(sonic.back(), 129);
    }});
}

TEST(UltrasonicMonitor, AFailedReadLeavesThePageAsItWas)
{
    PollRig r;
    CAnalogDlg dlg;
    r.Run(dlg, {[&] {
        CAnalogUSSExDlg& page = dlg.UssPage();
        // One good round first, so that there is a shown value that the failed read could spoil.
        r.Tick(dlg);
        const std::string sonic = page.GetDlgItemText(1270);
        ASSERT_FALSE(sonic.empty());
        // The level changes before the failing read, so a page that took over data in spite of the
        // error would show "00".
        r.rig.device->SetUssLevel(UssLevel::Stuck);
        // The last argument limits the fault to one command, so the third round succeeds again.
        r.rig.device->FailOpcode(0xFF, 0x29, vscanner::sense::kPaperJam, 1);
        r.Tick(dlg);
        EXPECT_EQ(page.Blocks(), 1);
        EXPECT_EQ(page.GetDlgItemText(1270), sonic);
        EXPECT_EQ(PollRig::Wm().ActiveDialog(), &dlg) << "no message";
        r.Tick(dlg);
        EXPECT_EQ(page.GetDlgItemText(1270), "00") << "the poll goes on";
    }});
}

// The three steps run in order and share the box counter: lose the scanner, answer the message,
// then plug it back and look at the page.
TEST(UltrasonicMonitor, AnUnpluggedScannerEndsThePollWithOneMessageAndInactiveValues)
{
    PollRig r;
    int boxes = 0;
    CAnalogDlg dlg;
    r.Run(dlg, {[&] {
                    // A double feed lights the lamps first; otherwise finding them off at the end
                    // would prove nothing.
                    r.rig.device->SetDoubleFeed(true);
                    r.Tick(dlg);
                    ASSERT_EQ(dlg.UssPage().Item(1266).Picture(), kOn);
                    r.Unplug(dlg, boxes);
                },
                [&] { PollRig::AnswerLossMessage(boxes); },
                [&] {
                    r.PlugBack(dlg, boxes);
                    CAnalogUSSExDlg& page = dlg.UssPage();
                    // Only the round before the unplugging counts. Plugging the scanner back in
                    // must not restart the poll of this dialog.
                    EXPECT_EQ(page.Blocks(), 1);
                    for (int id : {1266, 1267, 1268, 1269})
                        EXPECT_EQ(page.Item(id).Picture(), kOff) << "lamp " << id;
                    for (int id : {1270, 1271, 1272}) {
                        EXPECT_EQ(page.GetDlgItemText(id), "") << "text " << id;
                        EXPECT_FALSE(page.Item(id).Enabled()) << "text " << id;
                    }
                }});
}

TEST(UltrasonicMonitor, ClosingWhileThePollWaitsEndsItWithoutTimePassing)
{
    PollRig r;
    // Counted before the dialog opens, so that one sleeper more means the poll itself has begun to
    // wait.
    const int idle = r.Clock().Sleepers();
    platform::IClock::TimePoint opened{};
    CAnalogDlg dlg;
    r.Run(dlg, {[&] {
        ASSERT_TRUE(r.Clock().WaitForSleepers(idle + 1));
        opened = r.Clock().Now();
    }});
    // The clock stands where it stood when the poll fell asleep, so closing woke the poll without
    // waiting out its interval, and no sample was taken.
    EXPECT_EQ(r.Clock().Now(), opened);
    EXPECT_EQ(dlg.Samples(), 0u);
}

} // namespace
