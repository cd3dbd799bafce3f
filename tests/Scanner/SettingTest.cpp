/*
 * Tests how a CSetting record changes when single settings or a colour mode are applied. The usual
 * path is to take two equal Baseline records, run the operation on one, make the expected edit by
 * hand on the other and compare the raw bytes of both, so that side effects show up along with the
 * wanted change. In gain and offset, block 0 is the current one; in led the current block is 1 and
 * block 0 is the colour source. Some settings read others, so the order in which they are applied
 * matters.
 */
#include "Scanner/Options.h"
#include "Scanner/Setting.h"
#include "link/CmdError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Takes the tagSETTING part of the object as plain memory, so a comparison covers the complete
// record, fields that a test does not mention included.
std::vector<std::uint8_t> RecordBytes(const tagSETTING& s)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&s);
    return {p, p + sizeof s};
}

// A record in which every gain, offset and LED value is distinct, so that a value copied
// from the wrong block or written to the wrong place shows.
CSetting Baseline()
{
    CSetting s;
    s.size = CSetting::kRecordSize;
    s.xResolution = 600;
    s.yResolution = 300;
    s.baseXResolution = 600;
    s.baseYResolution = 600;
    s.maxWidth = 5104;
    s.maxLength = 14033;
    s.width = 5000;
    s.length = 7000;
    for (int b = 0; b < 8; ++b)
        for (int i = 0; i < 9; ++i) {
            // Runs from 0 to 78 and the offsets from 100 to 178, so the two ranges never meet.
            // Block 3, entry 4 has gain 34 and offset 134.
            s.gain[b][i] = static_cast<std::uint8_t>(10 * b + i);
            s.offset[b][i] = static_cast<std::uint8_t>(100 + 10 * b + i);
        }
    // The largest value is 8000 + 100 + 7 = 8107 and fits 16 bits. The + 1 keeps the first value
    // from being 0, which would look like a cleared LED.
    for (int b = 0; b < 9; ++b)
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 7; ++i)
                s.led[b][side][i] = static_cast<std::uint16_t>(1000 * b + 100 * side + i + 1);
    // Values that no case sets, so a filter entry that was left alone can be told from one that
    // was written.
    for (int i = 0; i < 6; ++i)
        s.filter[i] = static_cast<std::uint8_t>(0xA0 + i);
    return s;
}

// One identifier and value as they arrive in a message, with the edit they must cause. An empty
// edit means that the identifier or value has to be ignored.
struct ApplyCase {
    const char* name;
    std::int32_t id, value;
    std::function<void(tagSETTING&)> expect; // what the identifier changes in the baseline
};

TEST(Setting, ApplySettingChangesExactlyItsField)
{
    const std::uint8_t kOffsetByte = 7;
    // Several values carry extra high bits to show how wide the target is: 0x10000 + 300 is stored
    // as 300, and 0x1FE as the byte 0xFE. A length of -1 becomes 14033 * 300 / 600 = 7016. For
    // width every negative value tried means full size, while for left only -1 is special and -2
    // is stored.
    const ApplyCase cases[] = {
        {"duplex", 1, 1, [](tagSETTING& s) { s.duplex = 1; }},
        {"x resolution truncated to 16 bits", 2, 0x10000 + 300, [](tagSETTING& s) { s.xResolution = 300; }},
        {"y resolution", 3, 200, [](tagSETTING& s) { s.yResolution = 200; }},
        {"width", 4, 2000, [](tagSETTING& s) { s.width = 2000; }},
        {"width -1: full width at 600 of 600 dpi", 4, -1, [](tagSETTING& s) { s.width = 5104; }},
        {"width, any negative: full width", 4, -7, [](tagSETTING& s) { s.width = 5104; }},
        {"length -1: full length at 300 of 600 dpi", 5, -1, [](tagSETTING& s) { s.length = 7016; }},
        {"left", 6, 12, [](tagSETTING& s) { s.left = 12; }},
        {"left -1 centres, (5104 - 5000) / 2", 6, -1, [](tagSETTING& s) { s.left = 52; }},
        {"left -2 is stored as it is", 6, -2, [](tagSETTING& s) { s.left = -2; }},
        {"top -1 centres, (7016 - 7000) / 2", 7, -1, [](tagSETTING& s) { s.top = 8; }},
        {"bits per sample", 8, 16, [](tagSETTING& s) { s.bitsPerSample = 16; }},
        {"channels", 9, 3, [](tagSETTING& s) { s.channels = 3; }},
        {"bytes per line", 10, 15312, [](tagSETTING& s) { s.bytesPerLine = 15312; }},
        {"scan mode", 11, 509, [](tagSETTING& s) { s.scanMode = 509; }},
        {"mode parameter truncated to 16 bits", 12, 0x12345, [](tagSETTING& s) { s.modeParameter = 0x2345; }},
        {"all offsets but the colour block", 13, 0x100 + kOffsetByte,
         [](tagSETTING& s) {
             // Block 1 holds the colour values and is left out; the other seven blocks get the low
             // byte of the value, 7 for 0x107.
             for (int b = 0; b < 8; ++b)
                 if (b != 1)
                     std::memset(s.offset[b], kOffsetByte, 9);
         }},
        {"offset channel 1", 14, 0x1FE, [](tagSETTING& s) { s.offset[0][0] = 0xFE; }},
        {"offset channel 2 is identifier 16", 16, 5, [](tagSETTING& s) { s.offset[0][1] = 5; }},
        {"offset channel 3 is identifier 15", 15, 6, [](tagSETTING& s) { s.offset[0][2] = 6; }},
        {"all gains but the colour block", 17, 9,
         [](tagSETTING& s) {
             // The same rule as for the offsets: block 1 keeps its values 10 to 18, so the colour
             // gains survive.
             for (int b = 0; b < 8; ++b)
                 if (b != 1)
                     std::memset(s.gain[b], 9, 9);
         }},
        {"gain channel 1", 18, 1, [](tagSETTING& s) { s.gain[0][0] = 1; }},
        {"gain channel 2 is identifier 20", 20, 2, [](tagSETTING& s) { s.gain[0][1] = 2; }},
        {"gain channel 3 is identifier 19", 19, 3, [](tagSETTING& s) { s.gain[0][2] = 3; }},
        {"front LEDs 1-3", 21, 0x12345, [](tagSETTING& s) { s.led[1][0][0] = s.led[1][0][1] = s.led[1][0][2] = 0x2345; }},
        {"back LEDs 1-3", 22, 400, [](tagSETTING& s) { s.led[1][1][0] = s.led[1][1][1] = s.led[1][1][2] = 400; }},
        {"front LED 1", 23, 11, [](tagSETTING& s) { s.led[1][0][0] = 11; }},
        {"front LED 6", 33, 16, [](tagSETTING& s) { s.led[1][0][5] = 16; }},
        {"back LED 1", 24, 21, [](tagSETTING& s) { s.led[1][1][0] = 21; }},
        {"back LED 4", 30, 24, [](tagSETTING& s) { s.led[1][1][3] = 24; }},
        {"back LED 6", 34, 26, [](tagSETTING& s) { s.led[1][1][5] = 26; }},
        {"front LED array, low byte", 35, 0x1234, [](tagSETTING& s) { s.led[1][0][6] = 0x34; }},
        {"back LED array, low byte", 36, 0x1FF, [](tagSETTING& s) { s.led[1][1][6] = 0xFF; }},
        {"front LEDs 2 and 3, low byte", 37, 0x2AB, [](tagSETTING& s) { s.led[1][0][1] = s.led[1][0][2] = 0xAB; }},
        {"back LEDs 2 and 3, low byte", 38, 0x2CD, [](tagSETTING& s) { s.led[1][1][1] = s.led[1][1][2] = 0xCD; }},
        {"dropout both sides", 39, 0x102, [](tagSETTING& s) { s.filter[0] = s.filter[1] = 2; }},
        {"dropout front", 40, 1, [](tagSETTING& s) { s.filter[0] = 1; }},
        {"dropout back", 41, 3, [](tagSETTING& s) { s.filter[1] = 3; }},
        {"red emphasis both sides", 42, 1, [](tagSETTING& s) { s.filter[2] = s.filter[3] = 1; }},
        {"red emphasis front", 43, 0, [](tagSETTING& s) { s.filter[2] = 0; }},
        {"red emphasis back", 44, 0, [](tagSETTING& s) { s.filter[3] = 0; }},
        {"emboss both sides", 45, 1, [](tagSETTING& s) { s.filter[4] = s.filter[5] = 1; }},
        {"emboss front", 46, 0, [](tagSETTING& s) { s.filter[4] = 0; }},
        {"emboss back", 47, 0, [](tagSETTING& s) { s.filter[5] = 0; }},
        {"output 2", 53, 2, [](tagSETTING& s) { s.outputSecond = 1; }},
        {"output 3", 53, 3, [](tagSETTING& s) { s.outputThird = 1; }},
        {"output 4 is no selection", 53, 4, [](tagSETTING&) {}},
        {"identifier 0", 0, 1, [](tagSETTING&) {}},
        {"identifier 48", 48, 1, [](tagSETTING&) {}},
        {"identifier 52", 52, 1, [](tagSETTING&) {}},
        {"identifier 54", 54, 1, [](tagSETTING&) {}},
        {"negative identifier", -1, 1, [](tagSETTING&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are built anew for each case, so no setting carries over into the next one.
        CSetting actual = Baseline();
        CSetting expected = Baseline();
        actual.ApplySetting(CMessageLong(c.id, c.value));
        c.expect(expected);
        EXPECT_EQ(RecordBytes(actual), RecordBytes(expected));
    }
}

TEST(Setting, CentringAndFullSizes)
{
    CSetting s = Baseline();
    // 600 dpi of base 600 with 5104 pixels: full width, then centred at 0.
    s.ApplySetting(4, -1);
    // Centring uses the width stored at that moment, so the width has to be applied first.
    // Changing the width later does not move left by itself.
    s.ApplySetting(6, -1);
    EXPECT_EQ(s.width, 5104);
    EXPECT_EQ(s.left, 0);

    // An odd difference rounds toward zero, and so does a negative one (width wider than full).
    s.ApplySetting(4, 5101);
    s.ApplySetting(6, -1);
    // (5104 - 5101) / 2 is 3 / 2, which gives 1.
    EXPECT_EQ(s.left, 1);
    s.ApplySetting(4, 5107);
    s.ApplySetting(6, -1);
    // -3 / 2 gives -1 in C++; halving with a right shift would give -2.
    EXPECT_EQ(s.left, -1);

    EXPECT_EQ(s.FullLength(), 7016); // 300 x 14033 / 600, integer division
    // Before the base resolution is known the full sizes are 0, not a division by zero.
    CSetting zero;
    EXPECT_EQ(zero.FullWidth(), 0);
    EXPECT_EQ(zero.GetFullWidth(), 0);
    // A negative length asks for the full length, which is still 0 here, so the record gets 0 and
    // not the -1.
    zero.ApplySetting(5, -1);
    EXPECT_EQ(zero.length, 0);
    // The product is taken in 64 bits.
    zero.xResolution = 600;
    zero.baseXResolution = 600;
    // 600 * 16777216 is about 10 billion, far beyond 32 bits, although the quotient fits again.
    zero.maxWidth = 1 << 24;
    EXPECT_EQ(zero.FullWidth(), 1 << 24);
}

TEST(Setting, OutputSelection)
{
    CSetting s;
    // With neither flag set the first output is selected, so an empty record needs no initial
    // setting.
    EXPECT_EQ(s.GetOutputSelection(), 1);
    s.ApplySetting(53, 3);
    EXPECT_EQ(s.GetOutputSelection(), 3);
    s.ApplySetting(53, 2); // the earlier flag stays; the second output wins
    EXPECT_EQ(s.outputThird, 1);
    EXPECT_EQ(s.GetOutputSelection(), 2);
    // Selecting output 1 is the way to clear both flags; 2 and 3 only set their own.
    s.ApplySetting(53, 1);
    EXPECT_EQ(s.GetOutputSelection(), 1);
    EXPECT_EQ(s.outputSecond, 0);
    EXPECT_EQ(s.outputThird, 0);
}

// What a colour mode code must select: the gain block, the LED values that stay lit and the filter
// bytes. Value 6 of the LED block has its own flag because the single-colour codes keep it while
// they drop four of the other six.
struct ColorCase {
    std::int32_t code;
    int gainBlock;             // the block the current gains come from
    std::vector<int> ledsKept; // LED values (0-5) that keep the colour value; the rest are 0
    bool ledArrayKept;
    std::vector<std::uint8_t> filter;
};

TEST(Setting, SetColorModeSelectsGainsLedsAndFilters)
{
    // Codes without 0x4000 use the colour gains of block 1, and 1, 2 and 4 keep one LED of either
    // half, such as 0 and 3. Codes with 0x4000 take a block from 2 to 7 and switch the LEDs off.
    // The filter bytes are set in pairs, front and back alike.
    const ColorCase cases[] = {
        {0, 1, {0, 1, 2, 3, 4, 5}, true, {0, 0, 0, 0, 0, 0}},
        {1, 1, {0, 3}, true, {0, 0, 0, 0, 0, 0}},
        {2, 1, {1, 4}, true, {0, 0, 0, 0, 0, 0}},
        {4, 1, {2, 5}, true, {0, 0, 0, 0, 0, 0}},
        {6, 1, {0, 1, 2, 3, 4, 5}, true, {0, 0, 1, 1, 0, 0}},
        {7, 1, {0, 1, 2, 3, 4, 5}, true, {0, 0, 0, 0, 0, 0}},
        {23, 1, {0, 1, 2, 3, 4, 5}, true, {0, 0, 0, 0, 1, 1}},
        {0x4001, 3, {}, false, {1, 1, 0, 0, 0, 0}},
        {0x4002, 4, {}, false, {2, 2, 0, 0, 0, 0}},
        {0x4004, 5, {}, false, {3, 3, 0, 0, 0, 0}},
        {0x4006, 6, {}, false, {0, 0, 1, 1, 0, 0}},
        {0x4007, 2, {}, false, {0, 0, 0, 0, 0, 0}},
        {0x4017, 7, {}, false, {0, 0, 0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code);
        CSetting actual = Baseline();
        actual.SetColorMode(c.code);

        CSetting expected = Baseline();
        // Only the gains are copied. The offsets stay as they are in the baseline, and the byte
        // comparison would show a change.
        std::memcpy(expected.gain[0], expected.gain[c.gainBlock], 9);
        for (int side = 0; side < 2; ++side) {
            // Cleared first and then refilled from block 0 for the kept entries, so an entry
            // missing from the list must be 0.
            for (int i = 0; i < 7; ++i)
                expected.led[1][side][i] = 0;
            for (int i : c.ledsKept)
                expected.led[1][side][i] = expected.led[0][side][i];
            if (c.ledArrayKept)
                expected.led[1][side][6] = expected.led[0][side][6];
        }
        std::memcpy(expected.filter, c.filter.data(), 6);
        expected.colorMode = c.code;
        EXPECT_EQ(RecordBytes(actual), RecordBytes(expected));
    }
}

TEST(Setting, SetColorModeWithUnknownCodeThrowsAfterTheColourCopy)
{
    for (std::int32_t code : {3, 5, 0x4000, 0x4003, -1}) {
        SCOPED_TRACE(code);
        CSetting actual = Baseline();
        // A value different from the baseline and from the codes tried, so it would show if the
        // rejected code were stored.
        actual.colorMode = 0x4001;
        const auto error = CatchCmdError([&] { actual.SetColorMode(code); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetMessageText(), "Software error");

        CSetting expected = Baseline();
        expected.colorMode = 0x4001; // neither the code nor the filters are taken
        // The copy comes before the code is checked, so a caller that catches the error finds the
        // current gains and LEDs already replaced by the colour values.
        std::memcpy(expected.gain[0], expected.gain[1], 9);
        std::memcpy(expected.led[1], expected.led[0], sizeof expected.led[1]);
        EXPECT_EQ(RecordBytes(actual), RecordBytes(expected));
    }
}

TEST(Setting, ApplyLEDMaskKeepsMaskedValuesOfOneSide)
{
    CSetting s = Baseline();
    // An entry is a yes or no, not a bit mask: the 7 must keep 1102 whole, while a bitwise AND
    // would leave 6.
    const std::uint16_t mask[6] = {0, 7, 0, 0, 0, 1};
    s.ApplyLEDMask(1, mask);
    // The mask has six entries, so the seventh value, 1107, is outside its reach and stays.
    EXPECT_EQ(std::vector<std::uint16_t>(s.led[1][1], s.led[1][1] + 7),
              (std::vector<std::uint16_t>{0, 1102, 0, 0, 0, 1106, 1107}));
    EXPECT_EQ(s.led[1][0][0], 1001); // the front side untouched
}

TEST(Setting, ConstructionAndCopy)
{
    const CSetting zero;
    // A new record is 596 zero bytes. The size field is 0 as well, which is why Baseline fills it
    // in.
    EXPECT_EQ(RecordBytes(zero), std::vector<std::uint8_t>(596, 0));

    CSetting original = Baseline();
    std::strcpy(original.imprinterText, "ABC");
    const CSetting copy(original);
    EXPECT_EQ(RecordBytes(copy), RecordBytes(original));
    // Created empty and assigned afterwards, so this runs the assignment operator and not the copy
    // constructor tested above.
    CSetting assigned;
    assigned = original;
    EXPECT_EQ(RecordBytes(assigned), RecordBytes(original));

    const COptions options;
    EXPECT_EQ(options.UseStillImage, 0);
}

} // namespace
