/*
 * Checks the two 128-byte service pages that are read from the scanner, changed in place and
 * written back. Because such a page also carries bytes that no accessor names, the tests care as
 * much about what stays the same as about what is written. The usual pattern is to fill a page
 * with distinct bytes, keep a copy, call one method and compare the set of changed positions with
 * the expected range. Besides single fields, the tests cover the resets that touch several
 * counters at once and the serial number text.
 */
#include "cdb/ServiceData.h"
#include "cdb/ServiceUserData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A page as the scanner might send it: every byte different and non-zero, so that a write to
// the wrong place or a lost byte shows.
template <class Page>
Page PatternPage()
{
    Page p;
    // Over 128 bytes this runs from 80h to FFh without a repeat. A longer page would wrap to 0 at
    // index 128 and lose both properties.
    for (std::size_t i = 0; i < p.GetSize(); ++i)
        p[i] = static_cast<std::uint8_t>(0x80 + i);
    return p;
}

// Bytes that differ between two pages.
std::set<std::size_t> Changed(const CByteArray& a, const CByteArray& b)
{
    std::set<std::size_t> out;
    // Only the size of the first page bounds the loop, so the second must be at least as long. A
    // write that repeats the old value is not seen, which is why the tests write values that
    // differ from the pattern.
    for (std::size_t i = 0; i < a.GetSize(); ++i)
        if (a[i] != b[i])
            out.insert(i);
    return out;
}

// Gives the positions of a field in the same form as Changed, so the two compare directly:
// Range(12, 4) is 12, 13, 14 and 15.
std::set<std::size_t> Range(std::size_t pos, std::size_t width)
{
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < width; ++i)
        out.insert(pos + i);
    return out;
}

TEST(ServiceData, StartsAsZeroPageOf128Bytes)
{
    CServiceData s;
    CServiceUserData u;
    ASSERT_EQ(s.GetSize(), 128u);
    ASSERT_EQ(u.GetSize(), 128u);
    EXPECT_EQ(s.Sum(), 0u);
    EXPECT_EQ(u.Sum(), 0u);
}

// Every field: the setter writes big-endian at its place and nothing else; the getter reads it.
TEST(ServiceData, FieldsWriteOnlyTheirOwnBytesBigEndian)
{
    // The set and get callables give plain and numbered accessors one signature, so a single loop
    // can test them all.
    struct Case {
        const char* name;
        std::size_t pos, width;
        std::function<void(CServiceData&, std::uint32_t)> set;
        std::function<std::uint32_t(const CServiceData&)> get;
    };
    // The jam counts follow each other every four bytes from 32, but the replacement counts are
    // eight bytes apart from 68. A wrong stride would hit the fields in between.
    const std::vector<Case> cases = {
        {"totalCount", 4, 4, [](CServiceData& p, std::uint32_t v) { p.SetTotalCount(v); },
         [](const CServiceData& p) { return p.GetTotalCount(); }},
        {"rollerFeedCount", 28, 4, [](CServiceData& p, std::uint32_t v) { p.SetRollerFeedCount(v); },
         [](const CServiceData& p) { return p.GetRollerFeedCount(); }},
        {"jamCountP01", 32, 4, [](CServiceData& p, std::uint32_t v) { p.SetJamCount(1, v); },
         [](const CServiceData& p) { return p.GetJamCount(1); }},
        {"jamCountP02", 36, 4, [](CServiceData& p, std::uint32_t v) { p.SetJamCount(2, v); },
         [](const CServiceData& p) { return p.GetJamCount(2); }},
        {"jamCountP03", 40, 4, [](CServiceData& p, std::uint32_t v) { p.SetJamCount(3, v); },
         [](const CServiceData& p) { return p.GetJamCount(3); }},
        {"replacementCount1", 68, 4, [](CServiceData& p, std::uint32_t v) { p.SetReplacementCount(1, v); },
         [](const CServiceData& p) { return p.GetReplacementCount(1); }},
        {"replacementCount2", 76, 4, [](CServiceData& p, std::uint32_t v) { p.SetReplacementCount(2, v); },
         [](const CServiceData& p) { return p.GetReplacementCount(2); }},
        {"replacementCount3", 84, 4, [](CServiceData& p, std::uint32_t v) { p.SetReplacementCount(3, v); },
         [](const CServiceData& p) { return p.GetReplacementCount(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CServiceData before = PatternPage<CServiceData>();
        CServiceData p = before;
        c.set(p, 0x01020304);
        // Equality in both directions matters: a missing position means that a byte was not
        // written, an extra one that a neighbour was damaged.
        EXPECT_EQ(Changed(before, p), Range(c.pos, c.width));
        EXPECT_EQ(p[c.pos], 0x01);
        EXPECT_EQ(p[c.pos + 3], 0x04);
        EXPECT_EQ(c.get(p), 0x01020304u);
    }
}

TEST(ServiceData, SensorTypePairIsTwoSeparateBytes)
{
    const CServiceData before = PatternPage<CServiceData>();
    CServiceData p = before;
    p.SetSensorType(2, 1);
    // The two values are not adjacent; byte 61 lies between them and must keep its content.
    EXPECT_EQ(Changed(before, p), (std::set<std::size_t>{60, 62}));
    EXPECT_EQ(p.GetSensorType(), std::make_pair(std::uint8_t{2}, std::uint8_t{1}));
}

TEST(ServiceData, ResetCountersClearsExactlyTheElevenFields)
{
    const CServiceData before = PatternPage<CServiceData>();
    CServiceData p = before;
    p.ResetCounters();
    std::set<std::size_t> expected;
    // Eleven fields of four bytes make 44 cleared bytes. The ones at 72, 80 and 88 have no
    // accessor here and are cleared too, whereas ResetRoller leaves them alone.
    for (std::size_t pos : {4, 28, 32, 36, 40, 68, 72, 76, 80, 84, 88})
        for (std::size_t i : Range(pos, 4))
            expected.insert(i);
    EXPECT_EQ(Changed(before, p), expected);
    for (std::size_t i : expected)
        EXPECT_EQ(p[i], 0) << "byte " << i;
}

TEST(ServiceData, RollerCountIsUnsignedDifferenceAndResetZeroesIt)
{
    CServiceData p = PatternPage<CServiceData>();
    p.SetRollerFeedCount(5);
    p.SetReplacementCount(1, 7);
    // The difference wraps instead of going negative: 5 - 7 gives 4294967296 - 2.
    EXPECT_EQ(p.GetRollerCount(), 4294967294u);

    const CServiceData before = p;
    p.SetRollerFeedCount(123456);
    // The reset works by copying the current feed count into all three replacement counts, so the
    // difference becomes 0 while the feed count goes on from 123456.
    p.ResetRoller();
    EXPECT_EQ(p.GetRollerCount(), 0u);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(p.GetReplacementCount(n), 123456u);
    // The unnamed fields between the replacement counts keep the scanner's bytes.
    for (std::size_t pos : {72, 80, 88})
        EXPECT_EQ(p.GetLong(pos), before.GetLong(pos));
}

// A number outside the range has to throw, since it would otherwise turn into the offset of some
// other field on the page.
TEST(ServiceData, CounterNumbersOutsideOneToThreeAreRejected)
{
    CServiceData p;
    EXPECT_THROW(p.GetJamCount(0), std::out_of_range);
    EXPECT_THROW(p.SetJamCount(4, 1), std::out_of_range);
    EXPECT_THROW(p.GetReplacementCount(4), std::out_of_range);
    EXPECT_THROW(p.SetReplacementCount(0, 1), std::out_of_range);
}

TEST(ServiceData, SerialNumberEndsAtFirstZeroOrAfterSixteen)
{
    struct Case {
        std::vector<std::uint8_t> bytes; // at 108; the rest of the page is the pattern
        std::string expected;
    };
    // The first row fills all sixteen places without a zero, so the getter must stop at the field
    // width. The others put a zero earlier, and whatever follows it is ignored.
    const std::vector<Case> cases = {
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'}, "ABCDEFGHIJKLMNOP"},
        {{'S', 'N', '1', 0, 'X', 'Y'}, "SN1"},
        {{0, 'X'}, ""},
    };
    for (const Case& c : cases) {
        CServiceData p = PatternPage<CServiceData>(); // byte 124 is not zero
        std::memcpy(p.GetData() + 108, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(p.GetSerialNumber(), c.expected);
    }
}

TEST(ServiceData, SetSerialNumberCopiesExactlySixteenBytes)
{
    const CServiceData before = PatternPage<CServiceData>();
    CServiceData p = before;
    const std::uint8_t serial[16] = {'K', 'V', '7', '4', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    p.SetSerialNumber(serial);
    // Compared as raw bytes, because the getter stops at the first zero and would not notice
    // missing padding after the sixth character.
    EXPECT_EQ(0, std::memcmp(p.GetData() + 108, serial, 16));
    for (std::size_t i : Changed(before, p))
        EXPECT_TRUE(i >= 108 && i < 124) << "byte " << i;
    EXPECT_EQ(p.GetSerialNumber(), "KV7410");
}

TEST(ServiceUserData, FieldsWriteOnlyTheirOwnBytesBigEndian)
{
    const CServiceUserData before = PatternPage<CServiceUserData>();

    CServiceUserData p = before;
    p.SetSleepTime(CServiceUserData::kDefaultSleepTime);
    EXPECT_EQ(Changed(before, p), Range(12, 4));
    EXPECT_EQ(p.GetLong(12), 10000u);
    EXPECT_EQ(p.GetSleepTime(), 10000u);

    // Starts again from the untouched page, so the positions changed by the previous setter do not
    // add to the next comparison.
    p = before;
    p.SetMaxDocumentLength(CServiceUserData::kLongDocumentLength);
    EXPECT_EQ(Changed(before, p), Range(16, 4));
    // 1000000 is 000F4240h, so the top byte must be overwritten with 0, not skipped.
    EXPECT_EQ(p[16], 0x00);
    EXPECT_EQ(p[17], 0x0F);
    EXPECT_EQ(p[18], 0x42);
    EXPECT_EQ(p[19], 0x40);
    EXPECT_EQ(p.GetMaxDocumentLength(), 1000000u);

    p = before;
    // The top bit is set so that a getter treating the value as signed would return a negative
    // number and fail.
    p.SetUserScale(0x8123);
    EXPECT_EQ(Changed(before, p), Range(44, 2));
    EXPECT_EQ(p[44], 0x81);
    EXPECT_EQ(p[45], 0x23);
    EXPECT_EQ(p.GetUserScale(), 0x8123);
}

} // namespace
