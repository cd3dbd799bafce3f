// Reading a page's raw data in 1 MiB blocks, and where a page ends.
#include "PipelineRig.h"
#include "link/CmdError.h"
#include "pipeline/core/MessageQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace pipelinetest {
namespace {

constexpr std::size_t kMiB = 0x100000;

TEST(ReadBlock, APageEndsWithTheBlockTheResidueShortened)
{
    // 8-bit simplex lines of 1024 bytes at 300 dpi: the length decides where the page ends.
    const struct {
        const char* what;
        std::int32_t lines;
        std::vector<std::size_t> blocks;
    } cases[] = {
        {"less than a block", 100, {100 * 1024}},
        {"a block and a part", 1500, {kMiB, 476 * 1024}},
        // A page that fills its last block exactly: the next READ delivers nothing, its
        // residue equal to the request, and that empty block still ends the page.
        {"exactly one block", 1024, {kMiB, 0}},
        {"exactly two blocks", 2048, {kMiB, kMiB, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PipelineRig rig;
        ASSERT_TRUE(rig.Connect());
        rig.StartScan({.duplex = false, .dpi = 300, .width = 1024, .length = c.lines});
        ASSERT_EQ(rig.scanner->bytesPerLine, 1024);
        std::vector<std::size_t> sizes;
        std::vector<std::uint8_t> joined;
        do {
            auto block = rig.scanner->ReadBlock();
            ASSERT_NE(block, nullptr);
            sizes.push_back(block->GetSize());
            joined.insert(joined.end(), block->GetData(), block->GetData() + block->GetSize());
            ASSERT_LE(sizes.size(), c.blocks.size());
        } while (!rig.scanner->IsEndOfData());
        EXPECT_EQ(sizes, c.blocks);
        EXPECT_EQ(joined, rig.target.TakeImageData());
        // Every READ asked for one whole block.
        for (const WireCommand& w : rig.target.Sent()) {
            if (w.cdb[0] == 0x28) {
                EXPECT_EQ((w.cdb[6] << 16) | (w.cdb[7] << 8) | w.cdb[8], 0x100000);
            }
        }
    }
}

TEST(ReadBlock, ReadToQueuePostsEveryBlockOfThePage)
{
    PipelineRig rig;
    ASSERT_TRUE(rig.Connect());
    rig.StartScan({.duplex = false, .dpi = 300, .width = 1024, .length = 2048});
    CMessageQueue q;
    rig.scanner->ReadToQueue(q);
    EXPECT_TRUE(rig.scanner->IsEndOfData());
    CByteArray all;
    q.ConcatenateBuffers(all);
    EXPECT_EQ(all.GetSize(), 2048u * 1024u);
    EXPECT_EQ(all.Bytes(), rig.target.TakeImageData());
    // The page ended on a block boundary: the READ that found the end is the last message.
    auto last = MessageCast<CMsgBuffer>(q.Get(false));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetSize(), 0u);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(ReadBlock, AFailedReadIsThrownWithItsSenseAndDoesNotEndThePage)
{
    const struct {
        const char* what;
        vscanner::ImageFaults faults;
        unsigned key, asc, ascq;
    } cases[] = {
        {"hardware error", {.errorAtRead = 2}, 4, 0x80, 0x04},
        {"jam", {.jamAtRead = 1}, 3, 0x80, 0x00},
        {"error with the block's data", {.errorAtRead = 1, .errorSense = {4, 0x44, 0}, .errorWithData = true}, 4, 0x44, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PipelineRig rig;
        ASSERT_TRUE(rig.Connect());
        rig.device->SetImageFaults(c.faults);
        rig.StartScan({.duplex = true, .dpi = 600, .length = 600});
        auto error = CatchCmdError([&] {
            for (int i = 0; i < 10; ++i)
                rig.scanner->ReadBlock();
        });
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->Matches(c.key, c.asc, c.ascq)) << error->what();
        EXPECT_FALSE(rig.scanner->IsEndOfData());
    }
}

} // namespace
} // namespace pipelinetest
