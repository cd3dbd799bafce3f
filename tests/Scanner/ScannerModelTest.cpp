/*
 * Checks the pure calculations behind the scanner class with tables of inputs and results, without
 * any device. They cover model groups, board part numbers, usable width, line size and diagnostic
 * texts. The functions take plain values and keep no state between the calls, so rows can be added
 * or reordered freely.
 */
#include "Scanner/ScannerModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace scannermodel;

TEST(ScannerModel, ModelGroups)
{
    struct Case {
        const char* model;
        bool g1, g2, g3;
    };
    // Groups overlap: the M850 and M840 belong to both 1 and 2. The match is case-sensitive, and
    // an unknown or empty name belongs to no group.
    const std::vector<Case> cases = {
        {"QF-7410A", true, false, false}, {"QF-7010A", true, false, false}, {"QF-M850", true, true, false},
        {"QF-M840", true, true, false},   {"QF-M845", false, false, true},  {"QF-740", false, false, true},
        {"QF-8010A", false, false, false}, {"qf-m850", false, false, false}, {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsModelGroup1(c.model), c.g1) << c.model;
        EXPECT_EQ(IsModelGroup2(c.model), c.g2) << c.model;
        EXPECT_EQ(IsModelGroup3(c.model), c.g3) << c.model;
    }
}

TEST(ScannerModel, BoardPartNumber)
{
    // Builds a 28-character inquiry text. The argument must be exactly 16 characters, padded with
    // spaces, or the revision moves into the product field.
    auto text = [](const char* product16) { return std::string("NORVANE ") + product16 + "0.13"; };
    struct Case {
        std::string inquiry, board, part;
    };
    // The product is taken from characters 8 to 23 and spaces around it are ignored. A text
    // shorter than 24 characters gives an empty result, a complete but unknown product gives
    // question marks.
    const std::vector<Case> cases = {
        {text("QF-M845         "), "", "PB7-2303"},
        {text("  QF-7410A      "), "", "PB7-2301"},
        {text("QF-7010A        "), "", "PB7-2302"},
        {text("QF-M850         "), "", "PB7-2304"},
        {text("QF-M840         "), "", "PB7-2305"},
        {text("QF-8010A        "), "", "PB7-????"},
        {text("QF-M845         "), "MAIN", "PK2-????"},
        {"", "MAIN", "PK2-????"},
        {text("QF-M845         "), "SUB", "PB7-2303"},
        {std::string("NORVANE QF-M845 ").substr(0, 16) + "QF-M845", "", ""}, // 23 characters
        {"NORVANE QF-M845 QF-M845x", "", "PB7-????"},                        // 24: "QF-M845 QF-M845x"
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoardPartNumber(c.inquiry, c.board), c.part) << "[" << c.inquiry << "] " << c.board;
}

TEST(ScannerModel, FullWidth)
{
    struct Case {
        bool group2;
        int layout;
        std::uint16_t dpi;
        std::int32_t maxWidth;
        std::uint16_t base;
        std::int32_t width;
    };
    // The sensor width is scaled by dpi / base and the edges are then taken off. The small edge of
    // 80 needs both group 2 and layout 2; either alone gives 512. A base of 0 must return 0
    // instead of dividing.
    const std::vector<Case> cases = {
        {false, 0, 600, 5616, 600, 5616 - 512}, {false, 0, 300, 5616, 600, 2808 - 256},
        {false, 0, 200, 5616, 600, 1872},       {true, 2, 600, 5184, 600, 5184 - 80},
        {true, 2, 300, 5184, 600, 2592 - 40},   {true, 2, 200, 5184, 600, 1728},
        {true, 1, 600, 5616, 600, 5616 - 512},  {false, 2, 300, 5184, 600, 2592 - 256},
        {false, 0, 600, 5616, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FullWidth(c.group2, c.layout, c.dpi, c.maxWidth, c.base), c.width)
            << c.group2 << " " << c.layout << " " << c.dpi;
}

TEST(ScannerModel, BytesPerLine)
{
    struct Case {
        std::uint16_t channels;
        bool duplex;
        std::uint16_t bits;
        std::int32_t pixels, bytes;
    };
    // The bits of a line, channels * sides * bits * pixels, are rounded up to a multiple of 16 and
    // divided by 8. So 15 and 16 one-bit pixels both take 2 bytes, and 17 take 4.
    const std::vector<Case> cases = {
        {1, false, 8, 5104, 5104}, {3, false, 8, 5104, 15312}, {1, true, 8, 5104, 10208},
        {1, false, 12, 5103, 7656}, // 61236 + 15 = 61251 -> 61248 bits
        {1, false, 1, 17, 4},       // 17 + 15 = 32 bits
        {1, false, 1, 16, 2},       {1, false, 1, 15, 2}, {3, true, 16, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesPerLine(c.channels, c.duplex, c.bits, c.pixels), c.bytes) << c.pixels;
}

TEST(ScannerModel, DiagnosticText)
{
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    // Known codes have a text and 0 means no error text. Other codes come back as upper-case hex
    // without leading zeros: 0E21h gives "E21".
    for (const Case& c : {Case{0, ""}, Case{0x0E20, "Main Motor Error"}, Case{0x0E30, "Pickup Motor Error"},
                          Case{0x0E35, "FlatBet Motor Error"}, Case{0x0E44, "USS Non Response Error"},
                          Case{0x0E21, "E21"}, Case{0xDEADBEEF, "DEADBEEF"}})
        EXPECT_EQ(DiagnosticText(c.code), c.text);
}

} // namespace
