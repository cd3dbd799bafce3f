/*
 * Pins down the byte layout of inline escape requests and replies. A request is a head of 24 bytes
 * followed by outgoing data, and is at least 28 bytes long; a reply is a head of 68 bytes followed
 * by incoming data, in a buffer of at least 72. Requests are built, compared byte by byte and
 * parsed back, then damaged one field at a time to see them refused. Replies are checked as
 * prepared, with zeros and markers, and as filled in with a status.
 */
#include "platform/sti/EscapeRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace platform::sti;

namespace {
const std::vector<std::uint8_t> kCdb6 = {0x2A, 0x00, 0x00, 0x00, 0x03, 0x00};
}

TEST(StiEscapeRecords, InlineRequestLengthFollowsDirectionAndDataLength)
{
    // For Out the size is the larger of 28 and 24 + length: 4 bytes give 28, 5 give 29 and 4096
    // give 4120. For In the length is declared but the data comes back in the reply, so the
    // request stays at 28.
    struct Case {
        EscapeDirection dir;
        std::uint32_t dataLength;
        std::size_t size;
    } cases[] = {
        {EscapeDirection::None, 0, 28}, {EscapeDirection::In, 1024, 28}, {EscapeDirection::Out, 3, 28},
        {EscapeDirection::Out, 4, 28},  {EscapeDirection::Out, 5, 29},   {EscapeDirection::Out, 4096, 4120},
    };
    for (const auto& c : cases) {
        // Data is handed over for In as well, and the last check of the loop shows that it does
        // not come out of the parsed request.
        std::vector<std::uint8_t> data(c.dataLength, 0xA5);
        std::vector<std::uint8_t> req;
        ASSERT_TRUE(BuildInlineRequest(c.dir, kCdb6, data, c.dataLength, req));
        EXPECT_EQ(req.size(), c.size) << c.dataLength;
        InlineRequest parsed;
        ASSERT_TRUE(ParseInlineRequest(req, parsed)) << c.dataLength;
        EXPECT_EQ(parsed.direction, c.dir);
        EXPECT_EQ(parsed.dataLength, c.dataLength);
        EXPECT_EQ(std::vector<std::uint8_t>(parsed.cdb.begin(), parsed.cdb.end()), kCdb6);
        EXPECT_EQ(parsed.dataOut.size(), c.dir == EscapeDirection::Out ? c.dataLength : 0u);
    }
}

TEST(StiEscapeRecords, ThreeByteDataOutFillsTheLastFourBytes)
{
    const std::vector<std::uint8_t> data = {0x11, 0x22, 0x33};
    std::vector<std::uint8_t> req;
    ASSERT_TRUE(BuildInlineRequest(EscapeDirection::Out, kCdb6, data, 3, req));
    ASSERT_EQ(req.size(), 28u);
    // Little-endian direction at 0, the command in ten bytes from 4, padded with zeros, its length
    // 6 at 14, and the data length at 20.
    const std::vector<std::uint8_t> head = {2, 0, 0, 0, 0x2A, 0, 0, 0, 3, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(req.begin(), req.begin() + 24), head);
    EXPECT_EQ(std::vector<std::uint8_t>(req.begin() + 24, req.end()), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0}));
}

TEST(StiEscapeRecords, MalformedRequestsAreRefused)
{
    std::vector<std::uint8_t> good;
    // 24 + 16 = 40 bytes, so the sizes 39 and 41 below are off by one either way.
    ASSERT_TRUE(BuildInlineRequest(EscapeDirection::Out, kCdb6, std::vector<std::uint8_t>(16, 1), 16, good));
    struct Case {
        // Offset 14 is the command length, where 11 is one more than the field holds. Offset 20 is
        // the low byte of the data length: 17 claims one byte more than the 16 carried. Offset 23
        // is its high byte, and 0x7F there makes the length 0x7F000010.
        const char* what;
        std::size_t offset; // byte patched, or SIZE_MAX to resize
        std::uint8_t value;
        std::size_t newSize;
    } cases[] = {
        {"direction 3", 0, 3, 0},
        {"CDB length 0", 14, 0, 0},
        {"CDB length 11", 14, 11, 0},
        {"data length beyond the record", 20, 17, 0},
        {"data length huge", 23, 0x7F, 0},
        {"record one byte short", SIZE_MAX, 0, 39},
        {"record one byte long", SIZE_MAX, 0, 41},
        {"record shorter than the minimum", SIZE_MAX, 0, 27},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so that a refusal is due to that one change.
        auto bad = good;
        if (c.offset == SIZE_MAX)
            bad.resize(c.newSize);
        else
            bad[c.offset] = c.value;
        InlineRequest parsed;
        std::string why;
        EXPECT_FALSE(ParseInlineRequest(bad, parsed, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    std::vector<std::uint8_t> noData;
    ASSERT_TRUE(BuildInlineRequest(EscapeDirection::None, kCdb6, {}, 0, noData));
    noData[20] = 8; // a length without a data phase
    InlineRequest parsed;
    EXPECT_FALSE(ParseInlineRequest(noData, parsed));
    std::vector<std::uint8_t> out;
    // Twelve command bytes do not fit the ten of the record, so building fails as well.
    EXPECT_FALSE(BuildInlineRequest(EscapeDirection::None, std::vector<std::uint8_t>(12, 0), {}, 0, out));
}

TEST(StiEscapeRecords, ReplyIsZeroFilledWithMarkers)
{
    // Filled with a value that is neither zero nor expected, so a byte left uncleared would show.
    std::vector<std::uint8_t> reply(10, 0xEE);
    PrepareInlineReply(EscapeDirection::In, 1024, reply);
    ASSERT_EQ(reply.size(), 68u + 1024u);
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < reply.size(); ++i)
        if (reply[i] != 0)
            marked.push_back(i);
    // Markers stand on the first data byte, at 256 and on the last byte, each counted from the end
    // of the 68-byte head.
    EXPECT_EQ(marked, (std::vector<std::size_t>{68, 68 + 256, 68 + 1023}));

    PrepareInlineReply(EscapeDirection::In, 2048, reply);
    marked.clear();
    for (std::size_t i = 68; i < reply.size(); ++i)
        if (reply[i] == kReplyMarker)
            marked.push_back(i - 68);
    // From 256 on the markers are 512 apart, but 1792 has none, just as 768 has none in the
    // 1024-byte reply. The last byte is marked whatever the spacing.
    EXPECT_EQ(marked, (std::vector<std::size_t>{0, 256, 768, 1280, 2047}));

    struct Case {
        EscapeDirection dir;
        std::uint32_t length;
        std::size_t size;
    } sizes[] = {{EscapeDirection::None, 0, 72}, {EscapeDirection::In, 2, 72}, {EscapeDirection::In, 14, 82},
                 {EscapeDirection::Out, 4096, 72}, {EscapeDirection::In, 511, 579}};
    // These replies carry no marker at all, even with 511 data bytes. In gives the larger of 72
    // and 68 + length, so 2 gives 72 and 14 gives 82; Out has no data to return and stays at 72.
    // The vector still holds the longer reply before it, so shrinking and clearing are tested too.
    for (const auto& c : sizes) {
        PrepareInlineReply(c.dir, c.length, reply);
        EXPECT_EQ(reply.size(), c.size);
        EXPECT_EQ(std::count(reply.begin(), reply.end(), 0), static_cast<long>(c.size)) << c.length;
    }
}

TEST(StiEscapeRecords, WriteReplyPutsStatusThenData)
{
    std::vector<std::uint8_t> reply(68 + 4, 0xEE);
    const std::uint8_t sense[14] = {0x70, 0, 3, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x80, 0x01};
    const std::uint8_t data[3] = {7, 8, 9};
    // The result is the number of bytes used, 68 + 3 = 71, not the 72 of the buffer.
    EXPECT_EQ(WriteInlineReply(reply, false, 2, sense, data), 71u);
    EXPECT_EQ(GetLe32(reply.data()), 0u);
    EXPECT_EQ(reply[kStatusScsiStatusOffset], 2);
    EXPECT_EQ(reply[kStatusSenseOffset + 12], 0x80);
    EXPECT_EQ(GetLe32(&reply[kStatusDataCountOffset]), 3u);
    // The data begins at 68, so its third byte is at 70.
    EXPECT_EQ(reply[70], 9);
    // One byte less than the 71 needed: the answer is 0 rather than a shortened reply.
    EXPECT_EQ(WriteInlineReply(std::span(reply).first(70), true, 0, {}, data), 0u) << "too small a reply";
}
