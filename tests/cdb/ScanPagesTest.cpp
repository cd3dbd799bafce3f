/*
 * Checks the parameter pages sent with the window and scan mode commands, each compared in full
 * against a short list of its non-zero bytes. A page starts out as a template when it is
 * constructed, and Fill then writes the settings over it. The tests therefore check the bare
 * template first and then filled pages, where the untouched template bytes must still be present.
 * Pixel values in the window are converted to units of 1/1200 inch on the way, and that arithmetic
 * has a test of its own for large and negative values.
 */
#include "cdb/CDB_DefineAddScanModeData.h"
#include "cdb/CDB_DefineFilterScanModeData.h"
#include "cdb/CDB_DefineImprinterScanModeData.h"
#include "cdb/CDB_DefineScanModeData.h"
#include "cdb/CDB_DefineTimeDateScanModeData.h"
#include "cdb/CDB_SetWindowData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::map<std::size_t, std::uint8_t>;

// The whole page: the listed bytes, every other byte 0.
std::vector<std::uint8_t> Page(std::size_t size, const Bytes& nonZero)
{
    std::vector<std::uint8_t> v(size, 0);
    // Positions are checked by at(), so a wrong offset in an expectation throws instead of writing
    // outside the page.
    for (auto [pos, b] : nonZero)
        v.at(pos) = b;
    return v;
}

TEST(SetWindowData, TemplateHoldsDescriptorLengthAndFeederSource)
{
    CCDB_SetWindowData w;
    // Byte 7 counts what follows the eight-byte header: 52 - 8 = 44 = 2Ch.
    EXPECT_EQ(w.Bytes(), Page(52, {{7, 0x2C}, {37, 0x10}}));
}

TEST(SetWindowData, ByteForByte)
{
    using V = CCDB_SetWindowData::Values;
    struct Case {
        const char* name;
        V v;
        Bytes expected;
    };
    // The factor is 1200 / dpi, with the first resolution for horizontal values and the second for
    // vertical ones: 600 by 400 gives × 2 and × 3. The results are stored high byte first, so 9920
    // = 26C0h appears as 26h in byte 24 and C0h in byte 25. The 1 or 3 before the bit depth is not
    // stored as it is but becomes 2 or 5 in byte 33, and the final flag sets 08h in byte 50.
    const std::vector<Case> cases = {
        {"gray front 300 dpi, width 2480 px is 9920 units",
         V{0, 300, 300, 0, 0, 2480, 3300, 1, 8, 0x10, false},
         {{7, 0x2C}, {10, 0x01}, {11, 0x2C}, {12, 0x01}, {13, 0x2C},
          {24, 0x26}, {25, 0xC0},                 // 9920
          {28, 0x33}, {29, 0x90},                 // 3300 × 4 = 13200
          {33, 2}, {34, 8}, {37, 0x10}}},
        {"colour back 600 dpi with offsets, flatbed, window option",
         V{1, 600, 400, 100, 33, 5104, 7, 3, 16, 0x20, true},
         {{7, 0x2C}, {8, 1}, {10, 0x02}, {11, 0x58}, {12, 0x01}, {13, 0x90},
          {17, 200},                              // 100 × 2
          {21, 99},                               // 33 × 3
          {24, 0x27}, {25, 0xE0},                 // 5104 × 2 = 10208
          {29, 21},                               // 7 × 3
          {33, 5}, {34, 16}, {37, 0x20}, {50, 0x08}}},
        {"units round down, bits per sample keeps its low byte",
         V{0, 200, 1200, 1, 5, 7, 0, 1, 0x10C, 0x10, false},
         {{7, 0x2C}, {10, 0x00}, {11, 0xC8}, {12, 0x04}, {13, 0xB0},
          {17, 6},                                // 1 × 6
          {21, 5},                                // 5 × 1
          {25, 42},                               // 7 × 6
          {33, 2}, {34, 0x0C}, {37, 0x10}}},
        {"zero resolution carries zero units instead of dividing by zero",
         V{0, 0, 0, 10, 10, 10, 10, 1, 8, 0x10, false},
         {{7, 0x2C}, {33, 2}, {34, 8}, {37, 0x10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each row, so that bytes from an earlier Fill cannot stand in for ones
        // that this Fill should have written.
        CCDB_SetWindowData w;
        w.Fill(c.v);
        EXPECT_EQ(w.Bytes(), Page(52, c.expected));
    }
}

TEST(SetWindowData, UnitsAreExactForLongAndNegativeValues)
{
    struct Case {
        std::int32_t pixels;
        std::uint16_t dpi;
        std::uint32_t units;
    };
    // The product needs more than 32 bits: 4000000 × 1200 is 4800000000, and only the quotient,
    // 8000000, fits again. Negative results come back as two's complement, so -2 is FFFFFFFEh.
    // Division drops the fraction toward zero, as C++ integer division does; rounding down would
    // turn -283 into -284.
    const Case cases[] = {
        {4000000, 600, 8000000u},             // a long window must not wrap
        {INT32_MAX, 1200, 0x7FFFFFFFu},
        {-118, 500, 0xFFFFFEE5u},             // -283.2 truncated toward zero: -283
        {-118, 300, 0xFFFFFE28u},             // -472
        {-1, 600, 0xFFFFFFFEu},               // -2
        {-1, 1200, 0xFFFFFFFFu},
        {-5, 7000, 0u},                        // -0.857 truncates to 0, not to -1
        {-2400, 200, static_cast<std::uint32_t>(-14400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " at " << c.dpi << " dpi");
        EXPECT_EQ(CCDB_SetWindowData::ToWindowUnits(c.pixels, c.dpi), c.units);
    }
}

TEST(ScanModePages, TemplatesByteForByte)
{
    // Byte 4 tells the pages apart and byte 5 counts the bytes after itself: 20 - 6 = 14 = 0Eh,
    // and for the imprinter page 90 - 6 = 84 = 54h. A page that changes its size has to change
    // this byte too.
    EXPECT_EQ(CCDB_DefineScanModeData().Bytes(), Page(20, {{4, 0x32}, {5, 0x0E}, {7, 0x01}}));
    EXPECT_EQ(CCDB_DefineFilterScanModeData().Bytes(), Page(20, {{4, 0x36}, {5, 0x0E}, {7, 0x03}}));
    EXPECT_EQ(CCDB_DefineAddScanModeData().Bytes(), Page(20, {{4, 0x30}, {5, 0x0E}}));
    EXPECT_EQ(CCDB_DefineImprinterScanModeData().Bytes(), Page(90, {{4, 0x34}, {5, 0x54}}));
    EXPECT_EQ(CCDB_DefineTimeDateScanModeData().Bytes(), Page(20, {{4, 0x37}, {5, 0x0E}}));
}

TEST(ScanModePages, ScanModePage)
{
    struct Case {
        bool duplex, option;
        std::uint8_t source;
        std::uint8_t byte6, byte10;
    };
    // Duplex puts 2 in byte 6. Byte 10 combines two independent bits, 20h for the option and 10h
    // for source 20h, so both together give 30h. Source 10h adds nothing.
    const std::vector<Case> cases = {
        {false, false, 0x10, 0, 0x00},
        {true, false, 0x10, 2, 0x00},
        {false, true, 0x10, 0, 0x20},
        {false, false, 0x20, 0, 0x10},
        {true, true, 0x20, 2, 0x30},
    };
    for (const Case& c : cases) {
        CCDB_DefineScanModeData p;
        p.Fill(c.duplex, c.option, c.source);
        EXPECT_EQ(p.Bytes(), Page(20, {{4, 0x32}, {5, 0x0E}, {6, c.byte6}, {7, 0x01}, {10, c.byte10}}))
            << c.duplex << c.option << int(c.source);
    }
}

TEST(ScanModePages, ClearModeFlagKeepsEveryOtherBitOfTheReadPage)
{
    CCDB_DefineScanModeData p;
    // Fills the page with distinct values, as if it had been read from the device, so that a
    // change to a neighbouring byte shows.
    for (std::size_t i = 0; i < p.GetSize(); ++i)
        p[i] = static_cast<std::uint8_t>(0xA0 + i);
    // The pattern leaves AAh here, in which bit 6 is already clear, so clearing it would go
    // unseen. From FFh the result must be BFh, with just 40h gone.
    p[10] = 0xFF;
    std::vector<std::uint8_t> expected = p.Bytes();
    expected[10] = 0xBF;
    p.ClearModeFlag();
    EXPECT_EQ(p.Bytes(), expected);
}

TEST(ScanModePages, FilterPage)
{
    struct Case {
        const char* name;
        std::uint8_t code;
        std::uint8_t filter[6];
        Bytes expected; // beyond the header
    };
    // The six flags are three pairs, front before back. The first pair is copied to bytes 11 and
    // 12. The second sets bytes 13 and 14 and also puts 1 in bytes 17 and 18. The third puts 40h
    // in 17 and 18 and wins over that 1, separately for each side: in the last row the front has
    // 40h while the back keeps 1.
    const std::vector<Case> cases = {
        {"no filter", 0, {0, 0, 0, 0, 0, 0}, {}},
        {"red dropout both sides", 9, {1, 1, 0, 0, 0, 0}, {{11, 1}, {12, 1}}},
        {"red emphasis", 0, {0, 0, 1, 1, 0, 0}, {{13, 1}, {14, 1}, {17, 1}, {18, 1}}},
        {"emboss", 3, {0, 0, 0, 0, 1, 1}, {{17, 0x40}, {18, 0x40}}},
        {"emboss front only wins over emphasis", 0, {3, 2, 1, 1, 1, 0},
         {{11, 3}, {12, 2}, {13, 1}, {14, 1}, {17, 0x40}, {18, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCDB_DefineFilterScanModeData p;
        p.Fill(c.code, c.filter);
        // The filter code replaces the template's 03h in byte 7.
        Bytes all = {{4, 0x36}, {5, 0x0E}, {7, c.code}};
        for (auto [pos, b] : c.expected)
            all[pos] = b;
        EXPECT_EQ(p.Bytes(), Page(20, all));
    }
}

TEST(ScanModePages, AddModePage)
{
    struct Case {
        bool off, flag;
        std::uint8_t byte6;
    };
    // The flag reaches byte 6 only while off is false; when both are set, off wins and the byte
    // stays 0.
    for (const Case& c : {Case{false, false, 0}, Case{false, true, 1}, Case{true, true, 0}, Case{true, false, 0}}) {
        CCDB_DefineAddScanModeData p;
        p.Fill(c.off, c.flag);
        EXPECT_EQ(p.Bytes(), Page(20, {{4, 0x30}, {5, 0x0E}, {6, c.byte6}})) << c.off << c.flag;
    }
}

TEST(ScanModePages, ImprinterPage)
{
    struct Case {
        const char* name;
        std::string text;
        std::uint16_t position;
        bool flag, mode;
        // Must not exceed the length of the text, because the loop below indexes the text up to
        // this count.
        std::size_t textBytes; // characters expected at 6
        Bytes tail;
    };
    const std::string longText(70, 'x');
    // The text begins at 6 and ends at a zero byte or after 63 characters, so its last possible
    // place is byte 68 and byte 69 stays 0. The position follows at 72 and 73, high byte first.
    // The flag adds 20h in byte 74 and the mode 3 in byte 86, and either one left off leaves its
    // byte 0.
    const std::vector<Case> cases = {
        {"text without terminator", "AB-123", 0x0102, true, true, 6, {{72, 1}, {73, 2}, {74, 0x20}, {86, 3}}},
        {"flags off", "Z", 0, false, false, 1, {}},
        {"text stops at a zero byte", std::string("AB\0CD", 5), 0, false, false, 2, {}},
        {"at most 63 characters", longText, 0xFFFF, false, true, 63, {{72, 0xFF}, {73, 0xFF}, {86, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCDB_DefineImprinterScanModeData p;
        p.Fill(c.text, c.position, c.flag, c.mode);
        Bytes all = {{4, 0x34}, {5, 0x54}};
        for (std::size_t i = 0; i < c.textBytes; ++i)
            all[6 + i] = static_cast<std::uint8_t>(c.text[i]);
        for (auto [pos, b] : c.tail)
            all[pos] = b;
        EXPECT_EQ(p.Bytes(), Page(90, all));
    }
}

TEST(ScanModePages, TimeDatePage)
{
    platform::LocalTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 14;
    t.hour = 5;
    t.minute = 9;
    t.second = 59;
    t.millisecond = 999;
    CCDB_DefineTimeDateScanModeData p;
    p.Fill(t);
    // The year takes two bytes, 07h × 256 + EAh = 1792 + 234 = 2026. The other parts are plain
    // binary numbers in one byte each, so 59 seconds is 3Bh. The milliseconds are set to 999 and
    // must not appear anywhere.
    EXPECT_EQ(p.Bytes(), Page(20, {{4, 0x37}, {5, 0x0E}, {6, 0x07}, {7, 0xEA}, {8, 12}, {9, 14}, {10, 5},
                                   {11, 9}, {12, 59}}));
}

} // namespace
