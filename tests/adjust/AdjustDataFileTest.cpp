// The coefficient file's bytes, and its write-back into the flash of a virtual scanner
// through the real transport: erase once per block, write, read back, compare; and what a
// failure at any flash command leaves.
#include "ClockedWork.h"
#include "Scanner/ScannerKorvo.h"
#include "Scanner/VirtualScannerRig.h"
#include "adjust/AdjustDataFile.h"
#include "link/CmdError.h"
#include "pipeline/core/MessageString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace adjustfile;
using adjusttest::RunOnClock;
using adjusttest::ScopedClock;
using adjusttest::ScratchFolder;

// Reads width bytes at offset at as a little-endian number by folding them in from the most
// significant byte down, so the bytes 22h 00h with width 2 give 34. The width must not exceed 4,
// the size of the result. b.at throws when the file is shorter than a field needs, so a short file
// fails the test instead of reading past the end.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// A complete file as the adjustment writes it: three modes, two resolutions, both sides.
CAdjustDataFile CompleteFile(std::uint32_t w300, std::uint32_t w600)
{
    CAdjustDataFile file(0x12345678);
    for (std::uint32_t w : {w300, w600})
        for (std::uint16_t channels : {1, 3, 1})
            for (std::uint16_t side : {0, 1}) {
                RecordHeader h;
                h.side = side;
                h.channels = channels;
                h.scale = kScale;
                h.width = w;
                h.widthBytes = w * 2;
                h.dataBytes = channels * w * 2;
                // The resolution is told from the width alone, so the two widths passed in must
                // differ.
                h.resolution = static_cast<std::uint16_t>(w == w300 ? 300 : 600);
                h.smoothed = 1;
                std::vector<std::uint32_t> values(channels * w);
                for (std::size_t i = 0; i < values.size(); ++i)
                    values[i] = static_cast<std::uint32_t>(4000 + (i * 7 + side) % 200);
                file.AppendRecord(h, values);
            }
    return file;
}

TEST(CoefficientFile, CompleteFilesFollowTheSizeFormula)
{
    // Worked out for 2296 and 4592: a 12-byte file header, 12 record headers of 34 bytes (408),
    // and 20 * (2296 + 4592) = 137760 bytes of data, together 138180.
    EXPECT_EQ(CompleteFileSize(2296, 4592), 138180u);
    EXPECT_EQ(CompleteFileSize(2552, 5104), 153540u);
    for (auto [w300, w600] : {std::pair<std::uint32_t, std::uint32_t>{2296, 4592}, {2552, 5104}}) {
        const CAdjustDataFile file = CompleteFile(w300, w600);
        EXPECT_EQ(file.Bytes().size(), CompleteFileSize(w300, w600));
        EXPECT_EQ(file.GetRecordCount(), 12u);
    }
}

TEST(CoefficientFile, HeaderAndRecordFieldsSitWhereTheFirmwareReadsThem)
{
    CAdjustDataFile file(0xA1B2C3D4);
    RecordHeader h;
    h.side = 1;
    h.channels = 3;
    h.scale = 4096;
    h.width = 4;
    h.widthBytes = 8;
    h.dataBytes = 24;
    h.resolution = 600;
    h.smoothed = 1;
    h.dropout = 2;
    h.emphasis = 1;
    // 70000 does not fit 16 bits and is stored as 65535; the values keep their order.
    const std::vector<std::uint32_t> values = {1, 4096, 65535, 65536, 70000, 2, 3, 4, 5, 6, 7, 8};
    file.AppendRecord(h, values);
    const std::vector<std::uint8_t>& b = file.Bytes();
    // File header, one record header, then 12 values (3 channels of 4 pixels) at 2 bytes each.
    ASSERT_EQ(b.size(), 12u + 34u + 24u);
    EXPECT_EQ(Le(b, 0, 4), 0xA1B2C3D4u);
    EXPECT_EQ(Le(b, 4, 4), 0u);
    EXPECT_EQ(Le(b, 8, 4), 1u);
    // The record begins right after the 12-byte file header, and the offsets in the table below
    // count from here.
    const std::size_t r = 12;
    const struct {
        std::size_t offset;
        int width;
        std::uint32_t value;
    } fields[] = {{0, 2, 34}, {2, 2, 1},   {4, 2, 3},    {6, 2, 16},  {8, 4, 4096}, {12, 4, 4}, {16, 4, 8},
                  {20, 4, 24}, {24, 2, 600}, {26, 2, 1}, {28, 4, 1}, {32, 1, 2},    {33, 1, 1}};
    for (const auto& f : fields)
        EXPECT_EQ(Le(b, r + f.offset, f.width), f.value) << "record header offset " << f.offset;
    // Cutting to the low 16 bits would turn 65536 into 0 and 70000 into 4464; the stored values
    // must stop at 65535 instead.
    const std::uint32_t stored[] = {1, 4096, 65535, 65535, 65535, 2, 3, 4, 5, 6, 7, 8};
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(Le(b, r + 34 + 2 * i, 2), stored[i]) << "value " << i;
    // Decoding must give back each header field, including the ones the test left at their
    // defaults.
    EXPECT_EQ(DecodeRecordHeader(std::span(b).subspan(r, 34)), h);
}

// --- write-back ------------------------------------------------------------------------------

constexpr std::uint8_t kErase = 0x2C, kWrite = 0x2D, kRead = 0x2E;
// Flash address of the file's first byte, which is also the start of a 64 KiB erase block.
constexpr std::uint32_t kStart = 0x10080000;

// The address sits in bytes 2 to 5 of the command block, high byte first, unlike the little-endian
// fields of the file: 10 09 00 00 is 10090000h. Call it only for the flash commands, since the
// indexing is unchecked and other commands may be shorter or carry something else there.
std::uint32_t AddressOf(const WireCommand& c)
{
    return (std::uint32_t{c.cdb[2]} << 24) | (std::uint32_t{c.cdb[3]} << 16) | (std::uint32_t{c.cdb[4]} << 8) |
           c.cdb[5];
}

bool IsFlash(const WireCommand& c) { return c.cdb[0] == kErase || c.cdb[0] == kWrite || c.cdb[0] == kRead; }

// Runs the scanner object against a virtual scanner on a virtual clock. The order of the members
// matters: the rig must exist before useClock makes its clock the process clock, and useClock must
// go first so that the process clock never points at a destroyed one. The scratch folder outlives
// both, which keeps the log open until the rig is gone. Connecting happens in the constructor
// body, when all three are in place.
class WriteBack : public ::testing::Test {
protected:
    WriteBack() { EXPECT_TRUE(rig.Connect()); }

    std::string MakeFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const auto path = scratch.Path() / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the path is returned. A file of the same name is replaced, and an empty vector
        // makes an empty file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // Writes the file through the scanner, the clock moving on; the error, if one ended it.
    std::optional<CCmdError> Write(const std::string& path)
    {
        try {
            // The work runs on this thread while a second one moves the clock; if it throws, that
            // second thread is joined before the handler below runs.
            RunOnClock(rig.clock, [&] { rig.scanner->WriteAdjustDataToScanner(path); });
        } catch (const CCmdError& e) {
            return e;
        }
        return std::nullopt;
    }
    // Test bytes that depend on position and seed. The page number i >> 8 shifts each 256-byte
    // page by one against the page before, so a piece written to a neighbouring page shows up:
    // with seed 1, byte 0 is 17 and byte 256 is 18. Seeds that differ modulo 256 give different
    // bytes at every position.
    static std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed)
    {
        std::vector<std::uint8_t> b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + (i >> 8)) & 0xFF);
        return b;
    }

    ScratchFolder scratch;
    VirtualScannerRig<CScannerKorvo> rig;
    ScopedClock useClock{rig.clock};
};

TEST_F(WriteBack, FlashHoldsTheFileByteForByteAlsoWhenWrittenAgain)
{
    // A file of this family's full widths, then a different one over it: a block written
    // again without its erase would show in the read-back (flash cells only clear bits).
    const std::vector<std::uint8_t> first = CompleteFile(2552, 5104).Bytes();
    ASSERT_EQ(first.size(), 153540u);
    ASSERT_FALSE(Write(MakeFile("Dokotai.dat", first)));
    EXPECT_EQ(rig.device->FlashBytes(kStart, first.size()), first);
    EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Boot);
    EXPECT_TRUE(rig.scanner->IsBootMode());

    // Marks where the second run's commands begin, so that the first run's erases are not counted
    // below.
    const std::size_t before = rig.target.Count();
    const std::vector<std::uint8_t> second = Pattern(first.size(), 3);
    ASSERT_FALSE(Write(MakeFile("Dokotai.dat", second)));
    EXPECT_EQ(rig.device->FlashBytes(kStart, second.size()), second);

    // The second run, already in the boot program: each touched block (10080000h, 10090000h,
    // 100A0000h) erased once, before its first write, and nothing written outside the data.
    const std::vector<WireCommand> sent = rig.target.Sent();
    std::map<std::uint32_t, int> erased;
    std::size_t written = 0, read = 0;
    for (std::size_t i = before; i < sent.size(); ++i) {
        const WireCommand& c = sent[i];
        EXPECT_NE(c.cdb[0], 0xFF) << "no boot switch while in the boot program";
        if (c.cdb[0] == kErase)
            ++erased[AddressOf(c)];
        if (c.cdb[0] == kWrite) {
            // Clearing the low 16 bits gives the start of the 64 KiB block: 10090400h belongs to
            // 10090000h. As the map fills in command order, a block found here was erased earlier
            // in this run.
            const std::uint32_t block = AddressOf(c) & 0xFFFF0000;
            EXPECT_EQ(erased.count(block), 1u) << std::hex << AddressOf(c) << " written before its block was erased";
            written += c.dataOut.size();
        }
        // A read sends no data out, so its size comes from the 24-bit length in bytes 6 to 8, high
        // byte first: 00 04 00 is 1024.
        if (c.cdb[0] == kRead)
            read += (std::size_t{c.cdb[6]} << 16) | (std::size_t{c.cdb[7]} << 8) | c.cdb[8];
    }
    // The 153540 bytes (257C4h) end at 100A57C3h, inside the third block.
    EXPECT_EQ(erased, (std::map<std::uint32_t, int>{{0x10080000, 1}, {0x10090000, 1}, {0x100A0000, 1}}));
    EXPECT_EQ(written, second.size());
    EXPECT_EQ(read, second.size());
}

TEST_F(WriteBack, LogsEachStepAndPostsItsStatusTexts)
{
    const std::vector<std::uint8_t> bytes = Pattern(70000, 1); // two areas
    ASSERT_FALSE(Write(MakeFile("Dokotai.dat", bytes)));
    const std::string log = scratch.Log();
    const char* lines[] = {"CScanner::WriteAdjustDataToScanner Start\r\n", "change boot mode\r\n",
                           "change boot mode OK\r\n", "touch scanner OK\r\n", "AdjDataFile read OK\r\n",
                           "make AdjData OK\r\n", "read AdjDataFile OK\r\n", "write flash OK\r\n", "read flash OK\r\n",
                           "write flash OK\r\n", "read flash OK\r\n", "CScanner::WriteAdjustDataToScanner End\r\n"};
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\nlog:\n" << log;
        // Searching on from just past this match makes the repeated "write flash OK" and "read
        // flash OK" lines each need an occurrence of their own, one per area. Other log lines may
        // stand between the expected ones.
        at = found + 1;
    }
    std::vector<std::string> status;
    while (auto m = rig.scanner->PopStatus())
        if (m->GetText().find("addres") == std::string::npos) // leave out the per-piece progress
            status.push_back(m->GetText());
    const std::vector<std::string> expected = {"Change Boot Mode...", "Touch Scanner...", "Write Flash ...",
                                               "Read Flash ...",      "Compare data...",  "Write Flash ...",
                                               "Read Flash ...",      "Compare data..."};
    // Unlike the log, the remaining status texts must match exactly, with nothing extra. The last
    // three repeat because 70000 bytes fill one block and 4464 bytes of the next.
    EXPECT_EQ(status, expected);
}

TEST_F(WriteBack, DataBeyondHalfAMebibyteIsCut)
{
    // 10100000h, right after the data area, starts the next flash block: it must stay as it was.
    const std::vector<std::uint8_t> beyondBefore = rig.device->FlashBytes(0x10100000, 16);
    // The exact limit, 80000h bytes, and one byte more. The longer file is no error; its last byte
    // is dropped. The size also serves as the seed, so the second pattern differs from the first
    // in every byte and stale flash contents would show.
    for (std::size_t size : {std::size_t{524288}, std::size_t{524289}}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> bytes = Pattern(size, static_cast<unsigned>(size));
        ASSERT_FALSE(Write(MakeFile("big.dat", bytes)));
        EXPECT_EQ(rig.device->FlashBytes(kStart, 524288), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 524288));
        EXPECT_EQ(rig.device->FlashBytes(0x10100000, 16), beyondBefore);
    }
}

TEST_F(WriteBack, FileProblemsAreClearErrorsAndNothingIsWritten)
{
    const std::vector<std::uint8_t> flashBefore = rig.device->FlashBytes(kStart, 64);
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {{(scratch.Path() / "absent.dat").string(), "No such file or directory"},
                 {MakeFile("empty.dat", {}), "no memory"},
                 {scratch.Path().string(), "Is a directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto error = Write(c.path);
        ASSERT_TRUE(error);
        EXPECT_NE(error->GetMessageText().find(c.message), std::string::npos) << error->GetMessageText();
        // The log runs on through all the cases, so no earlier case may have written the closing
        // line either.
        EXPECT_EQ(scratch.Log().find("WriteAdjustDataToScanner End"), std::string::npos);
    }
    EXPECT_EQ(rig.device->FlashBytes(kStart, 64), flashBefore);
}

TEST_F(WriteBack, ReadBackThatDiffersFailsAndNamesTheAreasWritten)
{
    // 70000 bytes are 11170h, so the second area ends at 1009116Fh, short of its block's end.
    const std::vector<std::uint8_t> bytes = Pattern(70000, 2);
    struct Case {
        // The device's setter that turns the fault on for one block.
        void (vscanner::CVirtualScanner::*fault)(std::uint32_t, bool);
        std::uint32_t block;
        std::string areas;
    } cases[] = {
        {&vscanner::CVirtualScanner::SetWriteCorrupts, 0x10080000,
         "areas written and verified: none; not completed: 10080000h-1008FFFFh"},
        {&vscanner::CVirtualScanner::SetReadDiffers, 0x10090000,
         "areas written and verified: 10080000h-1008FFFFh; not completed: 10090000h-1009116Fh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.areas);
        (rig.device.get()->*c.fault)(c.block, true);
        const auto error = Write(MakeFile("Dokotai.dat", bytes));
        // Faults are cleared before the checks, so the next case runs with its own fault alone.
        rig.device->ClearFaults();
        ASSERT_TRUE(error);
        EXPECT_NE(error->GetMessageText().find("adjust data file doesn't correspond with read data"),
                  std::string::npos);
        // Only the area being worked on is named as not completed. With the first block failing,
        // the second area is not mentioned at all.
        EXPECT_EQ(error->GetExtraText(), c.areas);
    }
    EXPECT_EQ(scratch.Log().find("WriteAdjustDataToScanner End"), std::string::npos);
}

TEST_F(WriteBack, AFaultAtAnyFlashCommandEndsWithAnErrorAndNeverWithSuccess)
{
    // Two areas (a whole block and part of the next): the run once through for the command
    // order, then once per flash command with that command failing.
    const std::string path = MakeFile("Dokotai.dat", Pattern(66560, 4));
    // The boot switch happens in this run, so the recorded run and the failing runs after it all
    // start in the boot program and send the same commands at the same positions.
    ASSERT_FALSE(Write(path)); // into the boot program
    const std::size_t before = rig.target.Count();
    ASSERT_FALSE(Write(path));
    const std::vector<WireCommand> sent = rig.target.Sent();
    std::vector<std::size_t> flash; // positions of the flash commands within one run
    for (std::size_t i = before; i < sent.size(); ++i)
        if (IsFlash(sent[i]))
            flash.push_back(i - before);
    // 66560 bytes are 65536 + 1024, sent in pieces of 1024: 2 erases, 65 writes and 65 reads, 132
    // commands in all.
    ASSERT_EQ(flash.size(), 2u + 65u + 65u); // 64 + 1 pieces each way

    int failures = 0;
    for (std::size_t k : flash) {
        SCOPED_TRACE(k);
        // A new log for each run, so that the closing line of a successful run cannot be mistaken
        // for this one's.
        std::filesystem::remove(scratch.Path() / "run.txt");
        StartLogFile((scratch.Path() / "run.txt").string());
        // The positions count from 0 and the device's command numbers from 1.
        rig.device->FailCommandNumber(static_cast<int>(k) + 1, vscanner::SenseCode{3, 0x0C, 0x00});
        const auto error = Write(path);
        rig.device->ClearFaults();
        const std::string log = adjusttest::ReadAll(scratch.Path() / "run.txt");
        if (!error || error->GetExtraText().find("not completed") == std::string::npos ||
            log.find("WriteAdjustDataToScanner End") != std::string::npos)
            ADD_FAILURE() << "flash command " << k << ": " << (error ? error->GetExtraText() : "no error");
        else
            ++failures;
    }
    // Counts the runs that ended as required: an error that names an area not completed, and no
    // closing line in the log. A bad run is reported without stopping the loop, so each command
    // gets its turn.
    EXPECT_EQ(failures, static_cast<int>(flash.size()));
}

} // namespace
