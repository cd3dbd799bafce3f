/*
 * Exercises the byte buffer beneath the command and data blocks: big-endian access, growth,
 * copying, column averages and swapped byte pairs. Each test fills a small buffer by hand and
 * checks the bytes around a change as well as the change itself, so a write that spills over is
 * caught.
 */
#include "cdb/CDB.h"
#include "cdb/MsgBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes(const CMsgBuffer& b) { return b.Bytes(); }

TEST(MsgBuffer, BigEndianAccessorsRoundTripAndTruncate)
{
    CMsgBuffer b(8);
    b.SetWord(0, 0x12345678u); // only the low 16 bits are kept
    b.Set24(2, 0x100000u);     // 1 MiB as a 3-byte length
    b.SetByte(5, 0x1FFu);
    EXPECT_EQ(bytes(b), (std::vector<std::uint8_t>{0x56, 0x78, 0x10, 0x00, 0x00, 0xFF, 0, 0}));
    EXPECT_EQ(b.GetWord(0), 0x5678);
    EXPECT_EQ(b.Get24(2), 0x100000u);

    b.Set24(2, 0x01ABCDEFu); // a 25-bit value loses its top byte
    EXPECT_EQ(b.Get24(2), 0xABCDEFu);
    EXPECT_EQ(b.GetByte(1), 0x78); // neighbours untouched

    b.SetLong(4, 0xDEADBEEFu);
    EXPECT_EQ(b.GetLong(4), 0xDEADBEEFu);
    EXPECT_EQ(b.GetByte(4), 0xDE);
    EXPECT_EQ(b.GetByte(7), 0xEF);
}

TEST(MsgBuffer, NewAndGrownBuffersAreZeroFilled)
{
    CMsgBuffer b(3);
    EXPECT_EQ(bytes(b), (std::vector<std::uint8_t>{0, 0, 0}));
    b.Fill(0xAA);
    b.SetSize(5);
    EXPECT_EQ(bytes(b), (std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA, 0, 0}));
    EXPECT_EQ(b.Sum(), 3u * 0xAA);
    EXPECT_EQ(b.GetKind(), 5);
}

TEST(MsgBuffer, CopyIsDeep)
{
    const std::uint8_t t[] = {1, 2, 3};
    CCDB a(t, sizeof t);
    CCDB b = a;
    // If the copy shared its storage, this write would turn the first byte of a into 9 as well.
    b.SetByte(0, 9);
    EXPECT_EQ(a.GetByte(0), 1);
    EXPECT_EQ(b.GetByte(0), 9);
}

TEST(MsgBuffer, ColumnAverageRoundsHalfUpAndIgnoresPartialRow)
{
    // rows of 2: (1,10) (2,11) plus a trailing partial row (200)
    const std::uint8_t raw[] = {1, 10, 2, 11, 200};
    CMsgBuffer b(raw, sizeof raw);
    CByteArray out(2);
    // The size of the output sets the row length, so five bytes with two columns make two full
    // rows.
    b.ColumnAverage(out);
    EXPECT_EQ(out[0], 2);  // (3 + 1) / 2
    EXPECT_EQ(out[1], 11); // (21 + 1) / 2

    CMsgBuffer shortBuf(raw, 1); // no complete row: output left alone, no division by zero
    CByteArray keep(2);
    keep[0] = 7;
    shortBuf.ColumnAverage(keep);
    EXPECT_EQ(keep[0], 7);
}

TEST(MsgBuffer, SwapWordsLeavesOddTailByte)
{
    const std::uint8_t raw[] = {1, 2, 3, 4, 5};
    CMsgBuffer b(raw, sizeof raw);
    // Bytes change places in pairs, 1 with 2 and 3 with 4; 5 has no partner and stays.
    b.SwapWords();
    EXPECT_EQ(bytes(b), (std::vector<std::uint8_t>{2, 1, 4, 3, 5}));
}

} // namespace
