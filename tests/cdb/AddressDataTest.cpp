#include "cdb/AddressData.h"
#include "cdb/AddressDataList.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes(const CAddressData& r)
{
    return {r.GetData(), r.GetData() + r.GetLength()};
}

// A line that ParseLine reads and Decode accepts, or rejects with int 0.
struct GoodLine {
    const char* name;
    std::string line;
    std::uint32_t address;
    std::vector<std::uint8_t> data;
};

TEST(AddressData, ParsesAndDecodesDataLines)
{
    const GoodLine cases[] = {
        // Checksums: FFh minus the low byte of count + address bytes + data bytes.
        {"S1", "S1070010010203E2", 0x0010, {1, 2, 3}},
        {"S2", "S2081000200A0B0CA6", 0x100020, {0x0A, 0x0B, 0x0C}},
        {"S3", "S30A1006000048656C6C6FEB", 0x10060000, {'H', 'e', 'l', 'l', 'o'}},
        {"lower-case hex", "S30A1006000048656c6c6fEB", 0x10060000, {'H', 'e', 'l', 'l', 'o'}},
        {"S3 at the top of the address space", "S306FFFFFFFFAB52", 0xFFFFFFFF, {0xAB}},
        // The count is only part of the checksum: a count that disagrees with the line
        // length is accepted when the checksum matches it.
        {"count disagrees with length", "S1FF0010010203EA", 0x0010, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAddressData r;
        r.ParseLine(c.line);
        EXPECT_FALSE(r.IsMalformed());
        EXPECT_EQ(r.GetAddress(), c.address);
        EXPECT_EQ(r.GetTextByteCount(), c.data.size());
        EXPECT_EQ(r.GetLength(), 0u); // undecoded until asked
        EXPECT_FALSE(r.IsDecoded());
        r.Decode();
        EXPECT_TRUE(r.IsDecoded());
        EXPECT_EQ(bytes(r), c.data);
    }
}

TEST(AddressData, BadDataTextThrowsAndStaysUndecoded)
{
    const std::pair<const char*, const char*> cases[] = {
        {"bad checksum", "S1070010010203E3"},
        {"odd data length", "S106001001020355F"},
        {"non-hex data", "S1070010010G03E2"},
        {"blank in data", "S1070010010 03E2"},
        {"sign in data", "S1070010+10203E2"},
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        CAddressData r;
        r.ParseLine(line);
        EXPECT_EQ(r.GetAddress(), 0x0010u);
        EXPECT_THROW(r.Decode(), CRecordTextError);
        // A failed record never counts as decoded: a second look fails again.
        EXPECT_FALSE(r.IsDecoded());
        EXPECT_EQ(r.GetLength(), 0u);
        EXPECT_THROW(r.Decode(), CRecordTextError);
    }
}

TEST(AddressData, LinesWithoutDataGiveAnEmptyRecord)
{
    const struct {
        const char* name;
        const char* line;
        bool malformed; // a data line that could not be read, not a line without data
    } cases[] = {
        {"empty", "", false},
        {"five characters", "S1030", false},
        {"header record", "S00600004844521B", false},
        {"termination record", "S9030000FC", false},
        {"lower-case type", "s1070010010203E2", false},
        {"foreign text", "hello world", false},
        {"S1 too short for address and checksum", "S10700100", true},
        {"S2 too short", "S2080010002", true},
        {"S3 too short", "S30A10060000F", true},
        {"S3 non-hex address", "S30A10060X0048656C6C6FEB", true},
        {"S2 non-hex address", "S20810002G0A0B0CA6", true},
        {"S1 non-hex address", "S10700 0010203E2", true},
        {"non-hex count", "S1Z70010010203E2", true},
        {"non-hex checksum", "S1070010010203EZ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAddressData r;
        r.ParseLine("S1070010010203E2"); // earlier contents must not survive
        r.ParseLine(c.line);
        EXPECT_EQ(r.IsMalformed(), c.malformed);
        EXPECT_EQ(r.GetAddress(), 0u);
        EXPECT_EQ(r.GetTextByteCount(), 0u);
        EXPECT_EQ(r.GetText(), "");
        r.Decode(); // nothing to decode: no throw, no bytes
        EXPECT_EQ(r.GetLength(), 0u);
    }
}

TEST(AddressData, DecodesOnlyOnce)
{
    CAddressData r;
    r.ParseLine("S1070010010203E2");
    r.Decode();
    r.GetData()[0] = 0x77; // a decoded record is never converted from its text again
    r.Decode();
    EXPECT_EQ(bytes(r), (std::vector<std::uint8_t>{0x77, 2, 3}));
}

TEST(AddressData, Constructors)
{
    const CAddressData blank(0x10060000u, nullptr, 65536);
    EXPECT_EQ(blank.GetLength(), 65536u);
    EXPECT_EQ(bytes(blank), std::vector<std::uint8_t>(65536, 0xFF));
    EXPECT_FALSE(blank.IsDecoded());

    const std::uint8_t data[] = {1, 2, 3};
    CAddressData given(0x2000u, data, 3);
    EXPECT_TRUE(given.IsDecoded());
    EXPECT_FALSE(CAddressData(0x2000u, data, 0).IsDecoded());
    EXPECT_EQ(given.OffsetOf(0x2002u), 2);
    EXPECT_EQ(given.GetKind(), 6);

    const CAddressData copy(given);
    given.GetData()[0] = 9; // a deep copy
    EXPECT_EQ(copy.GetAddress(), 0x2000u);
    EXPECT_EQ(bytes(copy), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(copy.IsDecoded());

    const CAddressData empty(true);
    EXPECT_EQ(empty.GetAddress(), 0u);
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_TRUE(empty.IsDecoded());
}

TEST(AddressData, OverlapArithmetic)
{
    const struct {
        std::uint32_t a, aLen, b, bLen;
        std::size_t overlap;
    } cases[] = {
        {0x1000, 0x100, 0x10FF, 0x101, 1},
        {0x1000, 0x100, 0x1100, 0x100, 0},     // touching ranges do not meet
        {0x1100, 0x100, 0x1000, 0x100, 0},     // either order
        {0x1000, 0x100, 0x1040, 0x10, 0x10},   // b inside a
        {0x1040, 0x10, 0x1000, 0x100, 0x10},   // a inside b
        {0x1000, 0x100, 0x0F80, 0x100, 0x80},  // b straddles a's start
        {0x1000, 0, 0x1000, 0x100, 0},         // an empty range meets nothing
        {0xFFFFFF00, 0x100, 0xFFFFFFF0, 0x10, 0x10}, // ends exactly at 4 GiB
        {0xFFFFFF00, 0x100, 0x0, 0x100, 0},    // no wrap-around to address 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << "+" << c.aLen << " / " << c.b << "+" << c.bLen);
        const CAddressData a(c.a, nullptr, c.aLen), b(c.b, nullptr, c.bLen);
        EXPECT_EQ(CAddressData::OverlapLength(a, b), c.overlap);
        EXPECT_EQ(CAddressData::OverlapLength(b, a), c.overlap);
    }
}

TEST(AddressData, CopyOverlapPlacesBytesAtTheMatchingOffset)
{
    const struct {
        const char* name;
        std::uint32_t source;
        std::vector<std::uint8_t> expected; // destination 0x100..0x107, FFh where not covered
    } cases[] = {
        {"straddles the start", 0x0FE, {3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"inside", 0x102, {0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF}},
        {"straddles the end", 0x106, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}},
        {"outside", 0x108, std::vector<std::uint8_t>(8, 0xFF)},
    };
    const std::uint8_t data[] = {1, 2, 3, 4};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAddressData block(0x100u, nullptr, 8);
        CAddressData::CopyOverlap(block, CAddressData(c.source, data, 4));
        EXPECT_EQ(bytes(block), c.expected);
    }
}

TEST(AddressData, EqualBytesComparesTheShorterLength)
{
    const std::uint8_t x[] = {1, 2, 3, 4}, y[] = {1, 2, 3}, z[] = {1, 2, 9};
    EXPECT_TRUE(CAddressData(0, x, 4).EqualBytes(CAddressData(0, y, 3)));
    EXPECT_TRUE(CAddressData(0, y, 3).EqualBytes(CAddressData(0, x, 4)));
    EXPECT_FALSE(CAddressData(0, x, 4).EqualBytes(CAddressData(0, z, 3)));
    EXPECT_TRUE(CAddressData(0, x, 4).EqualBytes(CAddressData(false)));
}

class AddressDataListFile : public testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/korvo-addrlist-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path Write(const std::string& name, const std::string& text)
    {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path m_dir;
};

TEST_F(AddressDataListFile, LoadFileAppendsOneRecordPerLine)
{
    // CR LF and LF line ends, a header and a termination line, an odd-length data line
    // (counted by its whole bytes), and a last line without a line end.
    const auto path = Write("image.mot",
                            "S00600004844521B\r\n"
                            "S1070010010203E2\r\n"
                            "S106001001020355F\n"
                            "S9030000FC\n"
                            "S30A1006000048656C6C6FEB");
    CAddressDataList list;
    list.AddTail(std::make_unique<CAddressData>(0x1u, nullptr, 1)); // kept: LoadFile appends
    EXPECT_EQ(list.LoadFile(path), 3u + 3u + 5u);
    ASSERT_EQ(list.GetCount(), 6u);

    std::vector<std::uint32_t> addresses;
    for (const auto& r : list)
        addresses.push_back(r->GetAddress());
    EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0x1, 0, 0x10, 0x10, 0, 0x10060000}));

    auto it = std::next(list.begin(), 1);
    it = list.RemoveAt(it);
    EXPECT_EQ((*it)->GetAddress(), 0x10u);
    (*it)->Decode(); // the CR was not taken for data
    EXPECT_EQ(bytes(**it), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(list.GetCount(), 5u);
}

TEST_F(AddressDataListFile, LoadFileThrowsTheSystemErrorCode)
{
    CAddressDataList list;
    const struct {
        const char* name;
        std::filesystem::path path;
        std::uint32_t code;
    } cases[] = {
        {"missing file", m_dir / "missing.mot", ENOENT},
        {"folder", m_dir, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            list.LoadFile(c.path);
            ADD_FAILURE() << "no error";
        } catch (std::uint32_t code) {
            EXPECT_EQ(code, c.code);
        }
    }
    // A FIFO would block a plain open until a writer came; it is refused at once.
    const auto fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(list.LoadFile(fifo), std::uint32_t);
    EXPECT_TRUE(list.IsEmpty());
}

} // namespace
