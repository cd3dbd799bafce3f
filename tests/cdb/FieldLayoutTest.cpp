/*
 * Checks the tables that describe a block as fields with a name, a position and a width, and the
 * helpers that reach into a CMsgBuffer through them. Numbers are cut to the width of their field,
 * text is cut to what the buffer holds, and Fits accepts a table only when its fields are
 * non-empty, in order, apart from each other and inside the block.
 */
#include "cdb/FieldLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using layout::Field;

TEST(FieldLayout, NumbersAreBigEndianInTheirWidth)
{
    // A value too wide for its field is cut without an error, so 0x12345678 in a word reads back
    // as 0x5678.
    struct Case {
        Field field;
        std::uint32_t value;
        std::vector<std::uint8_t> bytes; // the six-byte block afterwards
        std::uint32_t readBack;
    } cases[] = {
        {{"byte", 1, 1}, 0x1234, {0, 0x34, 0, 0, 0, 0}, 0x34},
        {{"word", 1, 2}, 0x12345678, {0, 0x56, 0x78, 0, 0, 0}, 0x5678},
        {{"24 bits", 2, 3}, 0x00100000, {0, 0, 0x10, 0x00, 0x00, 0}, 0x100000},
        {{"long", 2, 4}, 0xFFFFFEE5, {0, 0, 0xFF, 0xFF, 0xFE, 0xE5}, 0xFFFFFEE5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field.name));
        CMsgBuffer b(6);
        layout::Set(b, c.field, c.value);
        EXPECT_EQ(b.Bytes(), c.bytes);
        EXPECT_EQ(layout::Get(b, c.field), c.readBack);
    }
}

TEST(FieldLayout, TextFieldsHoldOnlyWhatTheBufferHas)
{
    const std::uint8_t text[] = {'A', 'B', 0, 'C', 'D', 'E'};
    CMsgBuffer b(text, sizeof text);
    // The explicit length keeps the zero byte in the expected string; the literal alone would end
    // after "AB".
    EXPECT_EQ(layout::Chars(b, {"all", 0, 6}), std::string("AB\0CDE", 6));
    EXPECT_EQ(layout::CharsToZero(b, {"to zero", 0, 6}), "AB");
    EXPECT_EQ(layout::Chars(b, {"past the end", 4, 8}), "DE");
    EXPECT_EQ(layout::Chars(b, {"beyond", 6, 2}), "");
    EXPECT_TRUE(layout::Holds(b, {"last", 5, 1}));
    EXPECT_FALSE(layout::Holds(b, {"over", 5, 2}));
}

TEST(FieldLayout, TablesThatOverlapOrOverrunDoNotFit)
{
    constexpr Field ok[] = {{"a", 0, 2}, {"b", 2, 2}};
    constexpr Field overlap[] = {{"a", 0, 3}, {"b", 2, 2}};
    constexpr Field unordered[] = {{"b", 2, 2}, {"a", 0, 2}};
    constexpr Field empty[] = {{"a", 0, 0}};
    // Fits must stay usable at compile time, so that a bad table can stop the build.
    static_assert(layout::Fits(ok, 4));
    EXPECT_FALSE(layout::Fits(ok, 3));
    EXPECT_FALSE(layout::Fits(overlap, 8));
    EXPECT_FALSE(layout::Fits(unordered, 8));
    EXPECT_FALSE(layout::Fits(empty, 8));
}

} // namespace
