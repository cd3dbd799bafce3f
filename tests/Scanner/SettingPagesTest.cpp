/*
 * Checks how a CSetting record is turned into the pages sent to a scanner, and how pages are read
 * back into a record. No device takes part: a test fills the fields it needs, calls a settingpages
 * function and looks at single bytes and words by their offset. The two read-back tests take the
 * page built from one record into a second one, which shows what a page carries and what is lost
 * on the way.
 */
#include "Scanner/SettingPages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(SettingPages, WindowFromTheRecord)
{
    CSetting s;
    s.xResolution = 300;
    s.yResolution = 300;
    s.left = 30;
    s.top = 3;
    s.width = 2480;
    s.length = 3300;
    s.channels = 3;
    s.bitsPerSample = 8;
    s.scanSource = 0x10;
    s.windowOption = 1; // another record's option does not count
    const CCDB_SetWindowData w = settingpages::WindowData(s, 1, false);
    EXPECT_EQ(w.GetByte(8), 1);
    EXPECT_EQ(w.GetWord(10), 300);
    // Positions and sizes go out in 1/1200 inch, so at 300 dpi they are multiplied by 1200 / 300 =
    // 4: left 30 gives 120, width 2480 gives 9920.
    EXPECT_EQ(w.GetLong(14), 120u);
    EXPECT_EQ(w.GetLong(18), 12u);
    EXPECT_EQ(w.GetLong(22), 9920u);
    EXPECT_EQ(w.GetLong(26), 13200u);
    EXPECT_EQ(w.GetByte(33), 5);
    EXPECT_EQ(w.GetByte(34), 8);
    EXPECT_EQ(w.GetByte(50), 0);
    // The last argument alone decides the option byte, for window 0 as for window 1.
    EXPECT_EQ(settingpages::WindowData(s, 0, true).GetByte(50), 0x08);
}

TEST(SettingPages, ScanModePagesFromTheRecord)
{
    CSetting s;
    s.duplex = 1;
    s.scanOptionFlag = 1;
    s.scanSource = 0x20;
    s.filterCode = 4;
    const std::uint8_t filter[6] = {2, 3, 1, 0, 0, 1};
    std::memcpy(s.filter, filter, 6);
    s.addModeFlag = 1;
    // Fills the field to its last byte, so the page builder has to limit the text itself and
    // cannot rely on a terminator.
    std::memset(s.imprinterText, 'A', sizeof s.imprinterText); // no terminator at all
    s.imprinterPosition = 0x0203;
    s.imprinterFlag = 1;
    s.imprinterMode = 0;

    const auto mode = settingpages::ScanModePage(s);
    EXPECT_EQ(mode.GetByte(6), 2);
    EXPECT_EQ(mode.GetByte(10), 0x30);

    const auto f = settingpages::FilterPage(s);
    // The code 4 stands at byte 7 and the first filter values 2, 3, 1 at bytes 11 to 13. Comparing
    // to the end also fixes the page length at 20 bytes.
    EXPECT_EQ(std::vector<int>(f.Bytes().begin() + 7, f.Bytes().end()),
              (std::vector<int>{4, 0, 0, 0, 2, 3, 1, 0, 0, 0, 1, 0x40, 0}));

    EXPECT_EQ(settingpages::AddModePage(s, false).GetByte(6), 1);
    // The record still has its flag set; passing true overrides it.
    EXPECT_EQ(settingpages::AddModePage(s, true).GetByte(6), 0);

    const auto imp = settingpages::ImprinterPage(s);
    // The text is cut to 63 characters in bytes 6 to 68, which leaves byte 69 for the terminating
    // zero.
    EXPECT_EQ(std::string(imp.Bytes().begin() + 6, imp.Bytes().begin() + 69), std::string(63, 'A'));
    EXPECT_EQ(imp.GetByte(69), 0);
    EXPECT_EQ(imp.GetWord(72), 0x0203);
    EXPECT_EQ(imp.GetByte(74), 0x20);
    EXPECT_EQ(imp.GetByte(86), 0);
}

TEST(SettingPages, AdjustDataRoundTripThroughTheScannerRecord)
{
    CSetting s;
    for (int j = 0; j < 9; ++j)
        s.gain[0][j] = static_cast<std::uint8_t>(j + 1), s.offset[0][j] = static_cast<std::uint8_t>(j + 20);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 3; ++i)
            s.led[1][side][i] = static_cast<std::uint16_t>(0x100 * (side + 1) + i);
    const CCDB_AdjustData page = settingpages::AdjustData(s);
    // The page begins with the fourth gain, index 3, whose value is 3 + 1 = 4. Byte 26 holds the
    // last offset, 8 + 20 = 28.
    EXPECT_EQ(page.GetByte(0), 4);
    EXPECT_EQ(page.GetByte(26), 28);
    // The third LED value of the back side: 0x100 * 2 + 2.
    EXPECT_EQ(page.GetWord(32), 0x0202);

    CSetting back;
    settingpages::ReadBack(page, back);
    // Starts at 3 because the page carries the values with index 3 to 8 only.
    for (int j = 3; j < 9; ++j) {
        EXPECT_EQ(back.gain[0][j], s.gain[0][j]);
        EXPECT_EQ(back.offset[0][j], s.offset[0][j]);
    }
    EXPECT_EQ(back.gain[0][0], 0); // the channel values are not on the page
    EXPECT_EQ(std::memcmp(back.led[1], s.led[1], sizeof s.led[1]), 0);
}

TEST(SettingPages, LightAdjustmentReadMakesGrayCurrent)
{
    CSetting s;
    for (int j = 0; j < 2; ++j)
        s.gain[2][j] = static_cast<std::uint8_t>(50 + j), s.offset[2][j] = static_cast<std::uint8_t>(60 + j);
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 3; ++i)
            s.led[2][side][i] = static_cast<std::uint16_t>(700 + 10 * side + i);
        s.led[2][side][6] = static_cast<std::uint16_t>(0x40 + side);
    }
    const CCDB_LightAdjMode page = settingpages::LightAdjMode(s);

    CSetting back;
    // Leftovers from an earlier mode, which the read-back must overwrite completely.
    std::memset(back.gain[0], 0xEE, 9);
    back.led[1][0][4] = 0xEEEE;
    settingpages::ReadBack(page, back);
    // The two gray gains arrive in the current block 0. The third entry becomes 0 instead of
    // keeping 0xEE, since the block is replaced as a whole.
    EXPECT_EQ(std::vector<int>(back.gain[0], back.gain[0] + 3), (std::vector<int>{50, 51, 0}));
    EXPECT_EQ(std::vector<int>(back.offset[0], back.offset[0] + 3), (std::vector<int>{60, 61, 0}));
    for (int side = 0; side < 2; ++side) {
        // Block 2 receives the page and block 1 becomes its copy, all seven values for either
        // side.
        EXPECT_EQ(std::memcmp(back.led[1][side], back.led[2][side], sizeof back.led[2][side]), 0);
        EXPECT_EQ(back.led[1][side][0], 700 + 10 * side);
        EXPECT_EQ(back.led[1][side][6], 0x40 + side);
    }
    EXPECT_EQ(back.led[1][0][4], 0); // the current block takes all seven gray values
}

} // namespace
