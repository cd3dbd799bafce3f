/*
 * Checks how two page classes move gain, offset and LED settings between in-memory tables and
 * fixed byte layouts, and how the second one logs them. Store turns the tables into a page, Load
 * puts a page's fields back and leaves the other table entries alone, and both pages hold words
 * high byte first. All tests but one start from Tables::Distinct(), whose values reveal their own
 * index, so a field taken from or put into the wrong place shows up as a mismatch. Expected builds
 * the reference bytes independently of the page classes.
 */
#include "cdb/CDB_AdjustData.h"
#include "cdb/CDB_LightAdjMode.h"

#include "app/base/Log.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Tables where every value is distinct: gain[m][j] = 10m + j + 1, offset[m][j] = 100 + 10m + j,
// led[m][s][i] = (m + 1) << 8 | (16s + i + 1).
struct Tables {
    FrontEndBlocks gain{}, offset{};
    LedBlocks led{};

    static Tables Distinct()
    {
        Tables t;
        for (int m = 0; m < 8; ++m)
            for (int j = 0; j < 9; ++j) {
                // Gains run from 1 to 79 and offsets from 100 to 178, so both fit a byte and no
                // gain equals an offset: gain[2][1] is 22 and offset[2][1] is 121.
                t.gain[m][j] = static_cast<std::uint8_t>(10 * m + j + 1);
                t.offset[m][j] = static_cast<std::uint8_t>(100 + 10 * m + j);
            }
        // The high byte gives the block and the low byte the side and index, so led[2][1][0] is 3
        // << 8 | 17 = 0x0311, or 785 in the log.
        for (int m = 0; m < 9; ++m)
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < 7; ++i)
                    t.led[m][s][i] = static_cast<std::uint16_t>((m + 1) << 8 | (16 * s + i + 1));
        return t;
    }
    bool operator==(const Tables& o) const
    {
        return std::memcmp(gain, o.gain, sizeof gain) == 0 && std::memcmp(offset, o.offset, sizeof offset) == 0 &&
               std::memcmp(led, o.led, sizeof led) == 0;
    }
};

// Starts as all zeros, so a byte that no call sets is checked to be zero; a position beyond the
// size throws from at().
class Expected {
public:
    explicit Expected(std::size_t size) : m_bytes(size, 0) {}
    Expected& B(std::size_t pos, unsigned v)
    {
        m_bytes.at(pos) = static_cast<std::uint8_t>(v);
        return *this;
    }
    // High byte first: W(8, 0x0201) puts 02 at 8 and 01 at 9.
    Expected& W(std::size_t pos, unsigned v) { return B(pos, v >> 8).B(pos + 1, v & 0xFF); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

TEST(AdjustData, StoreByteForByte)
{
    const Tables t = Tables::Distinct();
    CCDB_AdjustData p;
    p.Store(t.gain, t.offset, t.led);
    Expected e(40);
    // Bytes 3, 7, 14 to 19, 23, 27 and 34 to 39 are not named here and must therefore come out as
    // 0.
    e.B(0, 4).B(1, 5).B(2, 6)                       // gain[0][3..5]
        .B(4, 103).B(5, 104).B(6, 105)              // offset[0][3..5]
        .W(8, 0x0201).W(10, 0x0202).W(12, 0x0203)   // led[1][0][0..2]
        .B(20, 7).B(21, 8).B(22, 9)                 // gain[0][6..8]
        .B(24, 106).B(25, 107).B(26, 108)           // offset[0][6..8]
        .W(28, 0x0211).W(30, 0x0212).W(32, 0x0213); // led[1][1][0..2]
    EXPECT_EQ(p.Bytes(), e.Bytes());
}

TEST(AdjustData, LoadChangesOnlyTheCarriedFields)
{
    CCDB_AdjustData p;
    // With 40 bytes the fill runs from C0h to E7h, above every gain and offset in Distinct(), so
    // each carried field must visibly change.
    for (std::size_t i = 0; i < p.GetSize(); ++i)
        p[i] = static_cast<std::uint8_t>(0xC0 + i);
    Tables t = Tables::Distinct();
    Tables expected = t;
    for (int c = 0; c < 3; ++c) {
        expected.gain[0][3 + c] = static_cast<std::uint8_t>(0xC0 + c);
        expected.offset[0][3 + c] = static_cast<std::uint8_t>(0xC4 + c);
        expected.led[1][0][c] = p.GetWord(8 + 2 * c);
        expected.gain[0][6 + c] = static_cast<std::uint8_t>(0xC0 + 20 + c);
        expected.offset[0][6 + c] = static_cast<std::uint8_t>(0xC0 + 24 + c);
        expected.led[1][1][c] = p.GetWord(28 + 2 * c);
    }
    p.Load(t.gain, t.offset, t.led);
    EXPECT_TRUE(t == expected);
}

Expected LightPageOfDistinctTables()
{
    // Each dropout block gives just one LED colour per side: led[4][s][0], led[5][s][1] and
    // led[6][s][2]. The LED array values keep only the low byte of index 6, so 0x0317 goes out as
    // 0x17. Bytes 148, 150, 152 and 166 stay 0 although the matching table entries are not 0.
    Expected e(176);
    e.W(0, 0x0301).W(2, 0x0302).W(4, 0x0303).W(6, 0x0311).W(8, 0x0312).W(10, 0x0313) // gray LEDs
        .B(12, 21).B(14, 22).B(16, 120).B(18, 121)                                 // gray gain, offset
        .W(20, 0x0501).W(22, 0x0602).W(24, 0x0703)                                 // dropout LEDs front
        .W(26, 0x0511).W(28, 0x0612).W(30, 0x0713)                                 // dropout LEDs back
        .B(32, 31).B(36, 41).B(40, 51).B(44, 130).B(48, 140).B(52, 150)            // dropout gain, offset
        .W(56, 0x0801).W(58, 0x0802).W(60, 0x0803).B(68, 61).B(72, 160)            // red emphasis
        .W(116, 0x0901).W(118, 0x0902).W(120, 0x0903).B(128, 71).B(132, 170)       // emboss
        .B(144, 0x07).B(146, 0x17).B(160, 0x07);                                   // LED array values
    return e;
}

TEST(LightAdjMode, StoreByteForByte)
{
    const Tables t = Tables::Distinct();
    CCDB_LightAdjMode p;
    for (std::size_t i = 0; i < p.GetSize(); ++i)
        p[i] = 0xEE; // a reused page: whatever it held goes out as 0
    p.Store(t.gain, t.offset, t.led);
    EXPECT_EQ(p.Bytes(), LightPageOfDistinctTables().Bytes());
}

TEST(LightAdjMode, WriteThenReadRestoresEveryCarriedField)
{
    const Tables written = Tables::Distinct();
    CCDB_LightAdjMode p;
    p.Store(written.gain, written.offset, written.led);

    // Starts from zeros so that an entry the page does not carry stays 0 and matches the expected
    // tables, which are filled in by hand below.
    Tables read{};
    p.Load(read.gain, read.offset, read.led);

    Tables expected{};
    for (int m : {2, 3, 4, 5, 6, 7})
        expected.gain[m][0] = written.gain[m][0], expected.offset[m][0] = written.offset[m][0];
    expected.gain[2][1] = written.gain[2][1];
    expected.offset[2][1] = written.offset[2][1];
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 3; ++i)
            expected.led[2][s][i] = written.led[2][s][i];
        // The value travels in one byte, so the high byte is lost: 0x0307 comes back as 0x0007.
        expected.led[2][s][6] = written.led[2][s][6] & 0xFF;
        expected.led[4][s][0] = written.led[4][s][0];
        expected.led[5][s][1] = written.led[5][s][1];
        expected.led[6][s][2] = written.led[6][s][2];
    }
    for (int i = 0; i < 3; ++i) {
        expected.led[7][0][i] = written.led[7][0][i];
        expected.led[8][0][i] = written.led[8][0][i];
    }
    expected.led[7][0][6] = written.led[7][0][6] & 0xFF;
    // The four LED array values written as 0 come back as 0 (expected already holds 0).
    EXPECT_TRUE(read == expected);
}

TEST(LightAdjMode, ReadTakesTheFourWriteOnlyZeroBytesAndIgnoresTheRest)
{
    CCDB_LightAdjMode p;
    for (std::size_t i = 0; i < p.GetSize(); ++i)
        p[i] = 0x5A;
    // Store writes 0 at these four positions, yet Load does take them into index 6 of led[4],
    // led[5], led[6] and led[8]. The 5Ah elsewhere makes a stray read into one of the entries
    // checked below show as nonzero.
    p[148] = 1, p[150] = 2, p[152] = 3, p[166] = 4;
    Tables t{};
    p.Load(t.gain, t.offset, t.led);
    EXPECT_EQ(t.led[4][0][6], 1);
    EXPECT_EQ(t.led[5][0][6], 2);
    EXPECT_EQ(t.led[6][0][6], 3);
    EXPECT_EQ(t.led[8][0][6], 4);
    // Nothing the page does not carry is touched.
    EXPECT_EQ(t.led[3][0][0], 0);
    EXPECT_EQ(t.led[7][1][0], 0);
    EXPECT_EQ(t.gain[1][0], 0);
    EXPECT_EQ(t.gain[2][2], 0);
}

TEST(LightAdjMode, MakeGrayCurrentCopiesGrayIntoCurrentOnly)
{
    Tables t = Tables::Distinct();
    Tables expected = t;
    // The current settings sit in row 0 of gain and offset but in block 1 of led, the places
    // CCDB_AdjustData reads and writes; the LED copy takes both sides.
    std::memcpy(expected.gain[0], t.gain[2], 9);
    std::memcpy(expected.offset[0], t.offset[2], 9);
    std::memcpy(expected.led[1], t.led[2], sizeof t.led[2]);
    CCDB_LightAdjMode::MakeGrayCurrent(t.gain, t.offset, t.led);
    EXPECT_TRUE(t == expected);
}

TEST(LightAdjMode, LogMessagesExactly)
{
    const Tables t = Tables::Distinct();
    const std::vector<std::string> msgs = CCDB_LightAdjMode::LogMessages(t.gain, t.offset, t.led);
    std::string all;
    for (const auto& m : msgs) {
        EXPECT_EQ(m.find('\n'), m.size() - 1) << "one line per log call: " << m;
        all += m;
    }
    // LED values appear in decimal, 0x0301 as 769, and YG is the low byte of index 6. The log
    // follows the tables and not the page: it gives YG for the dropout blocks and the back side of
    // the last two blocks, which Store writes as 0 or leaves out.
    const char* expected =
        "SAVE ADJUSTMENT DATA ----------------->\n"
        "\tGray\n"
        "\t\tFront\n\t\t\tRed = 769\n\t\t\tGreen = 770\n\t\t\tBlue = 771\n\t\t\tYG = 7\n"
        "\t\tBack\n\t\t\tRed = 785\n\t\t\tGreen = 786\n\t\t\tBlue = 787\n\t\t\tYG = 23\n"
        "\tRedDropOut\n"
        "\t\tFront\n\t\t\tRed = 1281\n\t\t\tGreen = 1282\n\t\t\tBlue = 1283\n\t\t\tYG = 7\n"
        "\t\tBack\n\t\t\tRed = 1297\n\t\t\tGreen = 1298\n\t\t\tBlue = 1299\n\t\t\tYG = 23\n"
        "\tGreenDropOut\n"
        "\t\tFront\n\t\t\tRed = 1537\n\t\t\tGreen = 1538\n\t\t\tBlue = 1539\n\t\t\tYG = 7\n"
        "\t\tBack\n\t\t\tRed = 1553\n\t\t\tGreen = 1554\n\t\t\tBlue = 1555\n\t\t\tYG = 23\n"
        "\tBlueDropOut\n"
        "\t\tFront\n\t\t\tRed = 1793\n\t\t\tGreen = 1794\n\t\t\tBlue = 1795\n\t\t\tYG = 7\n"
        "\t\tBack\n\t\t\tRed = 1809\n\t\t\tGreen = 1810\n\t\t\tBlue = 1811\n\t\t\tYG = 23\n"
        "\tRedEmphasis\n"
        "\t\tFront\n\t\t\tRed = 2049\n\t\t\tGreen = 2050\n\t\t\tBlue = 2051\n\t\t\tYG = 7\n"
        "\t\tBack\n\t\t\tRed = 2065\n\t\t\tGreen = 2066\n\t\t\tBlue = 2067\n\t\t\tYG = 23\n"
        "\tEmboss\n"
        "\t\tFront\n\t\t\tRed = 2305\n\t\t\tGreen = 2306\n\t\t\tBlue = 2307\n\t\t\tYG = 7\n"
        "\t\tBack\n\t\t\tRed = 2321\n\t\t\tGreen = 2322\n\t\t\tBlue = 2323\n\t\t\tYG = 23\n"
        "\tGain Gray  Front (21)\n"
        "\tGain Gray  Back  (22)\n"
        "\tGain Red   Front (31)\n"
        "\tGain Green Front (41)\n"
        "\tGain Blue  Front (51)\n"
        "\tGain Red Emphasis Front (61)\n"
        "\tGain Emboss Front (71)\n"
        "\tOffset Gray  Front (120)\n"
        "\tOffset Gray  Back  (121)\n"
        "\tOffset Red   Front (130)\n"
        "\tOffset Green Front (140)\n"
        "\tOffset Blue  Front (150)\n"
        "\tOffset Red Emphasis Front (160)\n"
        "\tOffset Emboss Front (170)\n"
        "SAVE ADJUSTMENT DATA <-----------------\n";
    EXPECT_EQ(all, expected);
}

TEST(LightAdjMode, WriteLogGivesEveryMessageItsOwnHeaderAndLine)
{
    char dir[] = "/tmp/korvo-lightlog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/KorvoTool.log";
    StartLogFile(path);

    const Tables t = Tables::Distinct();
    CCDB_LightAdjMode::WriteLog(t.gain, t.offset, t.led);

    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex header(R"(\d{4}/[ \d]\d/[ \d]\d [ \d]\d:\d\d:\d\d\.\d{3}   ID\([ 0-9A-F]{8}\) : )");
    std::string expected;
    // The log file ends its lines with CR LF, so the message's own LF is cut off first.
    for (const std::string& m : CCDB_LightAdjMode::LogMessages(t.gain, t.offset, t.led))
        expected += m.substr(0, m.size() - 1) + "\r\n";
    const auto headers = std::distance(std::sregex_iterator(file.begin(), file.end(), header), std::sregex_iterator());
    // Each mode has 11 LED lines: its title, then for both sides a heading and four values, 1 + 2
    // × 5.
    EXPECT_EQ(headers, 82); // two frame lines, 6 × 11 LED lines, 14 gain and offset lines
    // The time differs from run to run, so the headers are counted and then removed before the
    // text is compared.
    EXPECT_EQ(std::regex_replace(file, header, ""), expected);

    StartLogFile(""); // logging off again for the other tests
    std::filesystem::remove_all(dir);
}

} // namespace
