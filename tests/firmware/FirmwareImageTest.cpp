/*
 * Checks how S-record text becomes firmware records and how those records become flash blocks.
 * Text built with SLine, Pattern and ImageText goes through CFirmwareImage::Parse, or through Load
 * for a file on disk, and the results are copied into Placed values, so one EXPECT_EQ compares
 * order, addresses and bytes together. The block tests hand the parsed records to BuildFlashBlocks
 * with a flash map, either the tiny one defined here or CKorvoFlash. That step takes records out
 * of the image, so they can only be inspected before it.
 */
#include "SRecords.h"

#include "Scanner/FlashMap.h"
#include "Scanner/KorvoFlash.h"
#include "firmware/image/FirmwareImage.h"
#include "firmware/image/FlashBlocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace fwtest;

namespace {

struct Placed {
    std::uint32_t address;
    Bytes bytes;
    bool operator==(const Placed&) const = default;
};

std::vector<Placed> RecordsOf(const CFirmwareImage& image)
{
    std::vector<Placed> out;
    for (const auto& r : image.Records())
        out.push_back({r->GetAddress(), Bytes(r->GetData(), r->GetData() + r->GetLength())});
    return out;
}

TEST(FirmwareImage, LinesThatLoadAndLinesThatAreIgnored)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<Placed> records;
    };
    // Becomes S1051234ABCD3C: the count 5 covers two address bytes, two data bytes and the
    // checksum, and 05+12+34+AB+CD = 1C3h, whose low byte C3h inverts to 3Ch.
    const std::string s1 = SLine(1, 0x1234, {0xAB, 0xCD});
    std::string lower = SLine(2, 0xABCDEF, {0xEF, 0x01});
    // The type letter stays a capital; only the digits change, so the checksum still holds. The
    // cast keeps a negative char away from tolower, where it would be undefined.
    for (char& c : lower)
        c = static_cast<char>(c == 'S' ? c : std::tolower(static_cast<unsigned char>(c)));
    // The 20h count replaces the true 6 and SLine sums it into the checksum, so that line is valid
    // although its count is wrong. The S3 line without data must pass its checksum and still add
    // no record.
    const Case cases[] = {
        {"S1, S2 and S3 addresses", s1 + "\n" + SLine(2, 0x123456, {1}) + "\n" + SLine(3, 0x10060000, {2, 3}) + "\n",
         {{0x1234, {0xAB, 0xCD}}, {0x123456, {1}}, {0x10060000, {2, 3}}}},
        {"hexadecimal digits of either case", lower + "\n", {{0xABCDEF, {0xEF, 0x01}}}},
        {"header, count and end records carry nothing",
         "S00600004844521B\nS5030001FB\nS70500000000FA\nS804000000FB\nS9030000FC\n" + s1, {{0x1234, {0xAB, 0xCD}}}},
        {"lines shorter than 6 characters, blank and foreign lines", "\n\nS1\nS1234\n; comment line\nhello world\n" + s1,
         {{0x1234, {0xAB, 0xCD}}}},
        {"the last line needs no line end", s1, {{0x1234, {0xAB, 0xCD}}}},
        // The count takes part only in the checksum; the line's length gives the data.
        {"a count that disagrees with the length", SLine(1, 0x2000, {9, 8, 7}, 0x20) + "\n", {{0x2000, {9, 8, 7}}}},
        {"a data line without data", SLine(3, 0x10000000, {}) + "\n" + s1, {{0x1234, {0xAB, 0xCD}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFirmwareImage image;
        const auto error = image.Parse(c.text);
        // Text() is evaluated only when the assertion fails, so a missing error is never
        // dereferenced.
        ASSERT_FALSE(error) << error->Text();
        EXPECT_EQ(RecordsOf(image), c.records);
    }
}

TEST(FirmwareImage, CrLfLoadsLikeLf)
{
    // 300 bytes at 16 a line make 18 full lines and one of 12, so a short last line is covered
    // too.
    const std::string lf = ImageText(0x10000000, Pattern(0x10000000, 300), 16);
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    CFirmwareImage a, b;
    ASSERT_FALSE(a.Parse(lf));
    ASSERT_FALSE(b.Parse(crlf));
    // The data length follows from the line length, so a carriage return left on the line would
    // shift the checksum digits and spoil every record.
    EXPECT_EQ(RecordsOf(a), RecordsOf(b));
    EXPECT_EQ(a.DataBytes(), 300u);
    EXPECT_EQ(b.DataBytes(), 300u);
}

TEST(FirmwareImage, ALineThatCannotBeReadRefusesTheFileAndNamesItsLine)
{
    const std::string good = SLine(3, 0x10000000, {1, 2, 3, 4});
    std::string badSum = SLine(1, 0x1000, {1, 2});
    // Whatever the last digit is, it becomes a different one: here the correct E7 turns into E0.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string badData = SLine(2, 0x100000, {0x12, 0x34});
    // Index 10 is the first data digit of an S2 line, after two type characters, two count digits
    // and six address digits.
    badData[10] = 'G';
    // Type, count, address and checksum alone need 10, 12 and 14 characters for S1, S2 and S3; the
    // short lines here have 8, 10 and 12. They are long enough not to be ignored like lines under
    // 6 characters, so they must be refused. S30500000000FF shows that the checksum is verified
    // even without data: FA would be right.
    const struct Case {
        const char* what;
        std::string line;
        const char* error;
    } cases[] = {
        {"checksum", badSum, "checksum mismatch"},
        {"checksum of a line without data", "S30500000000FF", "checksum mismatch"},
        {"non-hexadecimal data", badData, "not a hexadecimal digit"},
        {"odd number of data digits", "S1050000ABC" + std::string("00"), "odd number of hexadecimal digits"},
        {"S1 address", "S1051X34ABCD00", "the count, address or checksum is not hexadecimal"},
        {"S2 address", "S206123G56AB00", "the count, address or checksum is not hexadecimal"},
        {"S3 address", "S3071000000GABCD", "the count, address or checksum is not hexadecimal"},
        {"count", "S1ZZ1234ABCD00", "the count, address or checksum is not hexadecimal"},
        {"checksum digits", "S1051234ABCDQQ", "the count, address or checksum is not hexadecimal"},
        {"S1 too short", "S1031234", "too short for its count, address and checksum"},
        {"S2 too short", "S2041234FF", "too short for its count, address and checksum"},
        {"S3 too short", "S305100000FF", "too short for its count, address and checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* end : {"\n", "\r\n"}) {
            CFirmwareImage image;
            // The bad line comes third, after a header that yields no record, so the number counts
            // text lines from 1, not records. The good line before it makes sure that a record
            // already read is dropped again.
            const auto error = image.Parse(good + end + "S00600004844521B" + end + c.line + end + good + end);
            ASSERT_TRUE(error) << c.line;
            EXPECT_EQ(error->line, 3u);
            EXPECT_EQ(error->Text(), std::string("line 3: ") + c.error);
            EXPECT_TRUE(image.Records().IsEmpty()) << "a refused file leaves nothing to load";
            EXPECT_EQ(image.DataBytes(), 0u);
        }
    }
}

TEST(FirmwareImage, FirstProgressRangeIsTheDataRoundedUpTo8192)
{
    for (auto [bytes, range] : {std::pair<std::size_t, std::size_t>{0, 0}, {1, 8192}, {8192, 8192}, {8193, 16384}}) {
        SCOPED_TRACE(bytes);
        CFirmwareImage image;
        // 250 is the most an S3 line can hold: with four address bytes and the checksum the count
        // reaches 255, the limit of its single byte. With 0 bytes only the header and end record
        // remain, which still parse without error.
        ASSERT_FALSE(image.Parse(ImageText(0x10000000, Pattern(0x10000000, bytes), 250)));
        EXPECT_EQ(image.DataBytes(), bytes);
        EXPECT_EQ(CFirmwareImage::FirstRange(image.DataBytes()), range);
    }
}

TEST(FirmwareImage, FileThatCannotBeOpenedSaysWhy)
{
    CFirmwareImage image;
    const auto error = image.Load("/nonexistent/firmware.mot");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 0u);
    EXPECT_EQ(error->Text(), "/nonexistent/firmware.mot: No such file or directory");

    // The process id keeps test processes running at the same time from sharing the file.
    const auto path = std::filesystem::temp_directory_path() / ("fw-image-" + std::to_string(::getpid()) + ".mot");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Load opens it.
    std::ofstream(path) << ImageText(0x10000000, Pattern(0x10000000, 64));
    // The same image object is used again on purpose: a failed load must not stop a later one.
    // EXPECT rather than ASSERT lets the test go on to remove the file.
    EXPECT_FALSE(image.Load(path));
    EXPECT_EQ(image.DataBytes(), 64u);
    std::filesystem::remove(path);
}

// A map of four 16-byte blocks at 100h, 110h, 200h and 210h.
class SmallMap : public CFlashMap {
public:
    // Blocks 2 and 3 start from 1E0h, so that adding i * 10h gives 200h and 210h and leaves a gap
    // from 120h to 1FFh.
    std::uint32_t GetBlockAddress(int i) const override { return (i < 2 ? 0x100 : 0x200 - 0x20) + i * 0x10; }
    std::uint32_t GetBlockSize(int i) const override { return i >= 0 && i < 4 ? 0x10 : 0; }
    std::uint32_t GetGuardBlockAddress() const override { return 0x110; }
    std::uint32_t GetGuardBlockSize() const override { return 0x10; }
    int IsInGuardBlock(std::uint32_t a) const override { return a >= 0x110 && a <= 0x120; }
};

std::vector<Placed> Blocks(const std::string& text)
{
    CFirmwareImage image;
    // ASSERT_FALSE returns without a value and would not compile in a function that returns a
    // vector.
    EXPECT_FALSE(image.Parse(text));
    SmallMap map;
    std::vector<Placed> out;
    for (const auto& b : BuildFlashBlocks(image.Records(), map))
        out.push_back({b->GetAddress(), Bytes(b->GetData(), b->GetData() + b->GetLength())});
    return out;
}

// Builds an expected 16-byte block: FFh everywhere except the given bytes at their offsets. {4,
// {1, 2, 3}} gives four FFh, then 1, 2, 3, then nine FFh. Offset plus length must stay within 16,
// as nothing checks it.
Bytes Fill(std::initializer_list<std::pair<std::size_t, Bytes>> at)
{
    Bytes b(16, 0xFF);
    for (const auto& [offset, bytes] : at)
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(offset));
    return b;
}

TEST(FlashBlocks, BlocksFollowTheMapAndHoldEveryByteOfTheFile)
{
    const Bytes x8(8, 0x11), y8(8, 0x22), z4(4, 0x33);
    struct Case {
        const char* what;
        std::string text;
        std::vector<Placed> blocks;
    };
    // The record at 1FFh has its first byte in the gap and its second at 200h, so only the 6 may
    // appear, at offset 0 of the third block. A block that no record reaches must be absent from
    // the result, not returned full of FFh.
    const Case cases[] = {
        {"a partly filled block is written whole, FFh where the file has nothing",
         SLine(1, 0x104, {1, 2, 3}) + "\n", {{0x100, Fill({{4, {1, 2, 3}}})}}},
        {"a record straddling two blocks is split between them",
         SLine(1, 0x10C, {1, 2, 3, 4, 5, 6}) + "\n", {{0x100, Fill({{12, {1, 2, 3, 4}}})}, {0x110, Fill({{0, {5, 6}}})}}},
        {"map order, not file order; records outside every block are ignored",
         SLine(1, 0x210, {7}) + "\n" + SLine(1, 0x150, {9, 9}) + "\n" + SLine(1, 0x1FF, {5, 6}) + "\n" +
             SLine(1, 0x110, {4}) + "\n",
         {{0x110, Fill({{0, {4}}})}, {0x200, Fill({{0, {6}}})}, {0x210, Fill({{0, {7}}})}}},
        {"a later record overwrites an earlier one although the block was already full",
         SLine(1, 0x100, Bytes(16, 0x44)) + "\n" + SLine(1, 0x104, z4) + "\n",
         {{0x100, Fill({{0, Bytes(4, 0x44)}, {4, z4}, {8, Bytes(8, 0x44)}})}}},
        // Counted by lines, the twice-written first half would fill the block's 16 bytes
        // and the second half would be lost.
        {"bytes written twice do not count twice",
         SLine(1, 0x100, x8) + "\n" + SLine(1, 0x100, x8) + "\n" + SLine(1, 0x108, y8) + "\n",
         {{0x100, Fill({{0, x8}, {8, y8}})}}},
        {"nothing in any block: nothing to write", SLine(1, 0x0, {1, 2}) + "\n" + SLine(3, 0x40000, {3}) + "\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Blocks(c.text), c.blocks);
    }
}

TEST(FlashBlocks, FullMainImageTouchesBlocks1To19AndHearsOfEveryMapBlock)
{
    const Bytes data = Pattern(0x10000000, 0x100000);
    CFirmwareImage image;
    ASSERT_FALSE(image.Parse(ImageText(0x10000000, data, 64)));
    CKorvoFlash map;
    std::vector<int> heard;
    // The callback is told of blocks the image does not touch as well: 33 calls for 19 blocks
    // returned.
    const auto blocks = BuildFlashBlocks(image.Records(), map, [&](int i, std::uint32_t a) {
        EXPECT_EQ(a, map.GetBlockAddress(i));
        heard.push_back(i);
    });
    EXPECT_EQ(heard.size(), 33u);
    ASSERT_EQ(blocks.size(), 19u);
    Bytes joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Result 0 is map block 1, as block 0 gets no data from this image; hence the offset of
        // one.
        EXPECT_EQ(blocks[i]->GetAddress(), map.GetBlockAddress(static_cast<int>(i) + 1));
        joined.insert(joined.end(), blocks[i]->GetData(), blocks[i]->GetData() + blocks[i]->GetLength());
    }
    // Equality also proves that the 19 blocks are contiguous and add up to exactly 100000h bytes,
    // with no FFh filler between them.
    EXPECT_EQ(joined, data);
    // Building the blocks has used the records up, so a second build from this image would have
    // nothing to work on.
    EXPECT_TRUE(image.Records().IsEmpty()) << "every record lay inside one block";
}

} // namespace
