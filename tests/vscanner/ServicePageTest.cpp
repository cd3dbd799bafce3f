#include "ScannerHarness.h"

#include <set>

namespace vscanner::test {
namespace {

using H = ScannerHarness;

void PutLong(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

TEST(VirtualScannerServicePages, ReadModifyWriteKeepsEveryByteTheToolDoesNotKnow)
{
    struct Edit {
        const char* what;
        int qualifier;
        std::set<std::size_t> changed;
        void (*apply)(Bytes&);
    };
    const Edit edits[] = {
        {"total count", 0, {4, 5, 6, 7}, [](Bytes& p) { PutLong(p, 4, 424242); }},
        {"reset counters", 0, {4, 5, 6, 7, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 68, 69, 70, 71, 72,
                               73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91},
         [](Bytes& p) {
             for (std::size_t off : {4, 28, 32, 36, 40, 68, 72, 76, 80, 84, 88}) {
                 PutLong(p, off, 0);
             }
         }},
        {"serial number", 0, {108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123},
         [](Bytes& p) {
             const char serial[16] = {'S', 'N', '-', '7', '4', '1', '0', '-', '0', '0', '0', '0', '9', '9', '9', 0};
             std::copy(serial, serial + 16, p.begin() + 108);
         }},
        {"sensor type", 0, {60, 62}, [](Bytes& p) { p[60] = p[62] = 1; }},
        {"user scale", 1, {44, 45}, [](Bytes& p) { p[44] = 0x7F; p[45] = 0x10; }},
        {"sleep and document length", 1, {12, 13, 14, 15, 16, 17, 18, 19},
         [](Bytes& p) {
             PutLong(p, 12, 0);
             PutLong(p, 16, 1000000);
         }},
    };
    H h;
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        const auto read = h.Run(H::Typed(0x28, 0x8C, static_cast<std::uint16_t>(e.qualifier), 128), {}, 128);
        ASSERT_EQ(read.status, ScsiStatus::Good);
        const Bytes before = read.dataIn;
        Bytes page = before;
        e.apply(page);
        ASSERT_EQ(h.Run(H::Typed(0x2A, 0x8C, static_cast<std::uint16_t>(e.qualifier), 128), page).status, ScsiStatus::Good);
        const Bytes after = h.Run(H::Typed(0x28, 0x8C, static_cast<std::uint16_t>(e.qualifier), 128), {}, 128).dataIn;
        ASSERT_EQ(after.size(), 128u);
        int unknownNonZero = 0;
        for (std::size_t i = 0; i < 128; ++i) {
            if (e.changed.count(i) != 0) {
                EXPECT_EQ(after[i], page[i]) << "field byte " << i;
            } else {
                EXPECT_EQ(after[i], before[i]) << "unknown byte " << i;
                unknownNonZero += before[i] != 0 ? 1 : 0;
            }
        }
        // The firmware's own bytes are not blank, so a host that zeroes them would be caught.
        EXPECT_GT(unknownNonZero, 40);
    }
    // Edits of the user page left the service page as its last edit wrote it.
    EXPECT_EQ(h.scanner->ServicePage(0)[60], 1);
}

TEST(VirtualScannerServicePages, NonVolatileValuesSurviveAReset)
{
    H h;
    Bytes page = h.scanner->ServicePage(0);
    PutLong(page, 4, 777);
    ASSERT_EQ(h.Run(H::Typed(0x2A, 0x8C, 0, 128), page).status, ScsiStatus::Good);
    Bytes adjust(40, 9);
    ASSERT_EQ(h.Run(H::Typed(0xE1, 0, 3, 40), adjust).status, ScsiStatus::Good);
    ASSERT_EQ(h.Run(H::Vendor(0x48, 0, 4), Bytes{0, 5, 0xFF, 0xFB}).status, ScsiStatus::Good);
    ASSERT_EQ(h.Run(H::Vendor(0x80, 170, 2), Bytes{0x12, 0x34}).status, ScsiStatus::Good);
    ASSERT_EQ(h.Run(H::Vendor(0x53, 0, 5), Bytes{0x77, 0, 1, 0, 0}).status, ScsiStatus::Good);

    ASSERT_EQ(h.Vend(0xC7, 0).status, ScsiStatus::Good);
    h.clock->Advance(std::chrono::seconds(3));
    ASSERT_TRUE(h.scanner->IsPresent());

    EXPECT_EQ(h.Run(H::Typed(0x28, 0x8C, 0, 128), {}, 128).dataIn, page);
    EXPECT_EQ(h.Run(H::Typed(0xE0, 0, 3, 40), {}, 40).dataIn, adjust);
    EXPECT_EQ(h.Run(H::Vendor(0x47, 0, 4), {}, 4).dataIn, (Bytes{0, 5, 0xFF, 0xFB}));
    EXPECT_EQ(h.Run(H::Vendor(0x80, 160, 2), {}, 2).dataIn, (Bytes{0x12, 0x34}));
    EXPECT_EQ(h.scanner->LedBits(), 0);  // switches are volatile
}

} // namespace
} // namespace vscanner::test
