// READ of image data: block sizes, the end of a page, what follows it.
#include "ScanHelpers.h"

#include <algorithm>
#include <string>

namespace vscanner::test {
namespace {

using H = ScannerHarness;

std::uint32_t TotalCount(H& h)
{
    const auto p = h.scanner->ServicePage(0);
    return (std::uint32_t{p[4]} << 24) | (std::uint32_t{p[5]} << 16) | (std::uint32_t{p[6]} << 8) | p[7];
}

TEST(VirtualScannerImageRead, TheLastBlockCarriesTheResidueAndABoundaryLeavesAnEmptyRead)
{
    // A lit measurement, 300 dpi, 12-bit duplex gray: 8424 bytes a line, 8 lines.
    constexpr std::uint32_t kLine = 8424, kPage = 8 * kLine;
    struct Case {
        std::uint32_t block;
        int reads;
        std::uint32_t residue;
    };
    const Case cases[] = {
        {0x100000, 1, 0x100000 - kPage},  // one block holds the whole page
        {10000, 7, 7 * 10000 - kPage},    // the seventh block is short
        {4 * kLine, 3, 4 * kLine},        // ends on a boundary: a third READ delivers nothing
        {kPage, 2, kPage},
    };
    Bytes first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        H h;
        SetUpScan(h, {});
        ASSERT_EQ(StartScan(h, 0xFE, true).status, ScsiStatus::Good);
        const Page p = ReadPage(h, c.block);
        EXPECT_FALSE(p.failed);
        EXPECT_TRUE(p.endedWithIli);
        EXPECT_EQ(p.data.size(), kPage);
        EXPECT_EQ(p.reads, c.reads);
        EXPECT_EQ(p.lastResidue, c.residue);
        // The data never depends on how it was read (noise included).
        if (first.empty()) {
            first = p.data;
        } else {
            EXPECT_EQ(p.data, first);
        }
        // After the end of the data nothing more is delivered.
        EXPECT_EQ(H::SenseOf(ReadImage(h, c.block)), sense::kCommandSequence);
    }
}

TEST(VirtualScannerImageRead, ThePageEndsItsSheetsPassageOnlyWhenItsDataHasBeenRead)
{
    H h;
    h.scanner->SetSheetsOnTray(2);
    const std::uint32_t before = TotalCount(h);
    ScanSetup s;
    s.bits = 8;
    s.duplex = false;
    s.lengthLines = 100;
    SetUpScan(h, s);
    ASSERT_EQ(StartScan(h, 0, false).status, ScsiStatus::Good);
    const Bytes eject = H::Typed(0x28, 0xA1, 0, 1);
    const std::uint32_t bpl = 2808;
    // In the path while its data is being read; polled back to back, the answer stays.
    ASSERT_EQ(ReadImage(h, 60 * bpl).status, ScsiStatus::Good);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.Run(eject, {}, 1).dataIn, Bytes{0});
    }
    EXPECT_NE(h.scanner->PaperStatusWord() & 0x02000000u, 0u);
    const CommandResult last = ReadImage(h, 60 * bpl);
    EXPECT_EQ(last.status, ScsiStatus::CheckCondition);
    EXPECT_EQ(last.dataIn.size(), 40u * bpl);
    EXPECT_EQ(Information(last), 20u * bpl);
    EXPECT_EQ(h.Run(eject, {}, 1).dataIn, Bytes{1});
    EXPECT_EQ(h.scanner->PaperStatusWord() & 0x02000000u, 0u);
    EXPECT_EQ(h.scanner->SheetsOnTray(), 1);
    EXPECT_EQ(TotalCount(h), before + 1);
    // REQUEST SENSE tells the host about the end of the page as well.
    const auto sense = h.Run(Cdb6({0x03, 0, 0, 0, 14, 0}), {}, 14).dataIn;
    ASSERT_EQ(sense.size(), 14u);
    EXPECT_EQ(sense[2], 0x20);
}

TEST(VirtualScannerImageRead, DataPlacedInTheHostsBufferIsWhatExecuteDelivers)
{
    // Two identical scanners scan the same page; one answers Execute, the other writes into
    // the host's buffer. Blocks that split lines, the short last one with its residue, an
    // error that still delivers its block, and a command whose data is not image data.
    ScanSetup s;
    s.duplex = true;
    s.lengthLines = 40;
    const std::uint32_t block = 100000;
    H a, b;
    for (H* h : {&a, &b}) {
        h->scanner->SetSheetsOnTray(2);
        SetUpScan(*h, s);
        ASSERT_EQ(StartScan(*h, 0, true).status, ScsiStatus::Good);
    }
    const Bytes read = H::Typed(0x28, 0x00, 0, block);
    // READs on both until one does not end well; the last one's status is returned.
    const auto compareReads = [&] {
        for (int k = 0; k < 100; ++k) {
            SCOPED_TRACE(k);
            const CommandResult want = a.Run(read, {}, block);
            Bytes placed(block, 0xEE);
            const CommandResult got = b.scanner->ExecuteInto(read, {}, placed);
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(got.sense, want.sense);
            EXPECT_TRUE(got.dataIn.empty());
            EXPECT_EQ(got.dataInPlaced, want.dataIn.size());
            EXPECT_TRUE(std::equal(want.dataIn.begin(), want.dataIn.end(), placed.begin()));
            // Past what the device delivered, the host's bytes stay as they were.
            EXPECT_TRUE(std::all_of(placed.begin() + static_cast<std::ptrdiff_t>(want.dataIn.size()), placed.end(),
                                    [](std::uint8_t x) { return x == 0xEE; }));
            if (want.status != ScsiStatus::Good)
                return want;
        }
        return CommandResult{};
    };
    const CommandResult end = compareReads();
    EXPECT_TRUE(Ili(end));
    EXPECT_GT(Information(end), 0u);
    ImageFaults faults;
    faults.errorAtRead = 2;
    faults.errorWithData = true;
    for (H* h : {&a, &b}) {
        h->scanner->SetImageFaults(faults);
        ASSERT_EQ(StartScan(*h, 0, true).status, ScsiStatus::Good);
    }
    EXPECT_EQ(H::SenseOf(compareReads()), faults.errorSense);
    const Bytes inquiry = Cdb6({0x12, 0, 0, 0, 36, 0});
    Bytes placed(36, 0);
    const CommandResult got = b.scanner->ExecuteInto(inquiry, {}, placed);
    EXPECT_EQ(got.dataInPlaced, 36u);
    EXPECT_EQ(placed, a.Run(inquiry, {}, 36).dataIn);
}

TEST(VirtualScannerImageRead, WindowsTheSensorCannotScanAreRefused)
{
    H h;
    ScanSetup beyond;
    beyond.widthPixels = 2809;  // one pixel more than the sensor at 300 dpi
    ScanSetup depth;
    depth.bits = 16;
    ScanSetup fast;
    fast.dpi = 1200;
    for (const ScanSetup& s : {beyond, depth, fast}) {
        EXPECT_EQ(H::SenseOf(h.Run(H::Cdb10(0x24, 0, 52), WindowBlock(0, s))), sense::kInvalidParameterField);
    }
    // A measurement without its window is out of sequence; so is READ without a scan.
    EXPECT_EQ(H::SenseOf(StartScan(h, 0xFF, true)), sense::kCommandSequence);
    EXPECT_EQ(H::SenseOf(ReadImage(h, 1024)), sense::kCommandSequence);
}

TEST(VirtualScannerImageRead, AShortModePageIsRefusedBeforeItIsRead)
{
    H h;
    for (std::uint8_t n : {0, 1, 4, 5}) {
        EXPECT_EQ(H::SenseOf(h.Run(Cdb6({0xD6, 0x10, 0, 0, n, 0}), Bytes(n, 0x32))), sense::kInvalidParameterField) << int(n);
    }
}

} // namespace
} // namespace vscanner::test
