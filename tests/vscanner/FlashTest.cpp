/*
 * Sends erase (0x2C), write (0x2D) and read (0x2E) commands to a simulated scanner and checks how
 * its flash answers. Fixture tests call EnterBoot first, then work through the three wrappers,
 * which share one harness. GoogleTest builds a new fixture for each test, so no flash contents
 * carry over. The lenient test builds its own harness because the AND rule is set in the
 * configuration before construction.
 */
#include "ScannerHarness.h"

#include "vscanner/FlashMemory.h"

namespace vscanner::test {
namespace {

using H = ScannerHarness;

class FlashFixture : public ::testing::Test {
protected:
    // The ASSERTs leave only this helper when they fail; the calling test goes on. The harness
    // clock is moved by hand, so the two seconds cost no real time.
    void EnterBoot()
    {
        ASSERT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);
        h.clock->Advance(std::chrono::milliseconds(2000));
        ASSERT_EQ(h.Run(Cdb6({0, 0, 0, 0, 0, 0})).status, ScsiStatus::Good);
    }
    CommandResult Erase(std::uint32_t a) { return h.Run(H::Cdb10(0x2C, a, 0)); }
    CommandResult Write(std::uint32_t a, const Bytes& d) { return h.Run(H::Cdb10(0x2D, a, static_cast<std::uint32_t>(d.size())), d); }
    Bytes Read(std::uint32_t a, std::uint32_t n)
    {
        const auto r = h.Run(H::Cdb10(0x2E, a, n), {}, n);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(r.status, ScsiStatus::Good);
        return r.dataIn;
    }

    H h;
};

TEST_F(FlashFixture, EveryBlockOfTheMapErasesToFFAndKeepsWhatIsWritten)
{
    EnterBoot();
    for (const auto& b : CFlashMemory::Blocks()) {
        if (b.start == CFlashMemory::kBootBlock) {
            continue;  // protected, see below
        }
        SCOPED_TRACE(b.start);
        ASSERT_EQ(Erase(b.start).status, ScsiStatus::Good);
        EXPECT_EQ(Read(b.start, 1024), Bytes(1024, 0xFF));
        // The last KiB shows an erase that stops short of the block's end.
        EXPECT_EQ(Read(b.start + b.size - 1024, 1024), Bytes(1024, 0xFF));
        Bytes piece(1024);
        for (std::size_t i = 0; i < piece.size(); ++i) {
            // Mixes address bits 12 to 19 into the pattern: block 0x10080000 starts with 0x80,
            // 0x81.
            piece[i] = static_cast<std::uint8_t>(i ^ (b.start >> 12));
        }
        ASSERT_EQ(Write(b.start + b.size - 1024, piece).status, ScsiStatus::Good);
        EXPECT_EQ(Read(b.start + b.size - 1024, 1024), piece);
    }
}

TEST_F(FlashFixture, WriteIntoUnerasedCellsAndsLikeRealFlash)
{
    EnterBoot();
    const std::uint32_t a = 0x10080000;
    ASSERT_EQ(Erase(a).status, ScsiStatus::Good);
    ASSERT_EQ(Write(a, Bytes{0xF0, 0x0F, 0xAA, 0xFF}).status, ScsiStatus::Good);
    ASSERT_EQ(Write(a, Bytes{0x3C, 0x3C, 0x55, 0x81}).status, ScsiStatus::Good);  // no erase in between
    // Bit by bit: F0 & 3C = 30, 0F & 3C = 0C, AA & 55 = 00, FF & 81 = 81.
    EXPECT_EQ(Read(a, 4), (Bytes{0x30, 0x0C, 0x00, 0x81}));
    ASSERT_EQ(Erase(a).status, ScsiStatus::Good);
    ASSERT_EQ(Write(a, Bytes{0x3C, 0x3C, 0x55, 0x81}).status, ScsiStatus::Good);
    EXPECT_EQ(Read(a, 4), (Bytes{0x3C, 0x3C, 0x55, 0x81}));
}

TEST(VirtualScannerFlash, LenientFlashStoresPlainly)
{
    ScannerConfig cfg;
    cfg.flashAndRule = false;
    H h(cfg);
    ASSERT_EQ(h.Vend(0x65, 0).status, ScsiStatus::Good);
    h.clock->Advance(std::chrono::milliseconds(600));
    ASSERT_EQ(h.Run(H::Cdb10(0x2D, 0x10080000, 2), Bytes{0x12, 0x34}).status, ScsiStatus::Good);
    ASSERT_EQ(h.Run(H::Cdb10(0x2D, 0x10080000, 2), Bytes{0xF0, 0x0F}).status, ScsiStatus::Good);
    // With the AND rule this would read 10 04.
    EXPECT_EQ(h.Run(H::Cdb10(0x2E, 0x10080000, 2), {}, 2).dataIn, (Bytes{0xF0, 0x0F}));
}

TEST_F(FlashFixture, AddressesOutsideTheMapAndTheBootBlockAreRefused)
{
    EnterBoot();
    struct Case {
        const char* what;
        Bytes cdb;
        Bytes out;
        std::size_t in;
    };
    // The write past the flash starts two bytes below 0x40040000, so only its second half is
    // outside.
    const Case cases[] = {
        {"erase inside a block", H::Cdb10(0x2C, 0x10080400, 0), {}, 0},
        {"erase the end-of-map address", H::Cdb10(0x2C, 0x40040000, 0), {}, 0},
        {"erase the boot block", H::Cdb10(0x2C, 0x0000C000, 0), {}, 0},
        {"write the boot block", H::Cdb10(0x2D, 0x0000C000, 2), Bytes{0, 0}, 0},
        {"write past the flash", H::Cdb10(0x2D, 0x4003FFFE, 4), Bytes(4, 0), 0},
        {"read from no flash", H::Cdb10(0x2E, 0x20000000, 16), {}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = h.Run(c.cdb, c.out, c.in);
        ASSERT_EQ(r.status, ScsiStatus::CheckCondition);
        EXPECT_EQ(H::SenseOf(r), sense::kInvalidCdbField);
    }
    // A write may run from one block into the next where the blocks join.
    ASSERT_EQ(Erase(0x100F8000).status, ScsiStatus::Good);
    // The write below puts two bytes in each block, so both must be erased.
    ASSERT_EQ(Erase(0x100FA000).status, ScsiStatus::Good);
    ASSERT_EQ(Write(0x100F9FFE, Bytes{1, 2, 3, 4}).status, ScsiStatus::Good);
    EXPECT_EQ(Read(0x100F9FFE, 4), (Bytes{1, 2, 3, 4}));
}

} // namespace
} // namespace vscanner::test
