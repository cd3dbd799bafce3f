/*
 * Drives the firmware load dialog against a simulated scanner and checks the flash commands sent,
 * the bytes left in flash, the messages shown and the program the scanner ends up running. A
 * FirmwareRig holds the device, the scanner object, the profile and a recorder of flash commands;
 * its Load runs the dialog once and returns the results and messages. Expected turns the block
 * layout of an image into the command list to compare with. The driver's onStep hook runs while a
 * load is in progress, and tests use it to unplug the device, refuse a reconnection, sample the
 * controls or click.
 */
#include "FirmwareRig.h"

#include "Scanner/KorvoFlash.h"
#include "link/CmdError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace fwtest;

namespace {

// Start of the 64 KiB block that a load erases before anything else when the scanner runs its main
// firmware. While this block is blank the scanner starts its boot program, so a load cut short can
// be repeated.
constexpr std::uint32_t kGuard = 0x10060000;

std::string HexAddress(std::uint32_t a)
{
    // Eight digits, the h and the terminator take ten bytes: 0x100F8000 becomes "100F8000h", the
    // form used in the dialog's messages.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08Xh", static_cast<unsigned>(a));
    return buf;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the device must receive for blocks of these sizes written in this order: with
// guardFirst, the erase of the guard block before anything else; then per block its erase
// and its 1024-byte writes; then per block its reads.
std::vector<FlashCommand> Expected(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& blocks, bool guardFirst)
{
    // The outer loop makes two passes, so every block is erased and written before the first one
    // is read back. For the small image with guardFirst this gives 1 guard erase, 3 block erases,
    // 64 + 8 + 8 writes and as many reads, 164 commands in all. The guard block is then erased
    // twice, once up front and once in its own turn.
    std::vector<FlashCommand> out;
    if (guardFirst)
        out.push_back({0x2C, kGuard, 0});
    for (std::uint8_t op : {std::uint8_t{0x2D}, std::uint8_t{0x2E}})
        for (auto [start, size] : blocks) {
            if (op == 0x2D)
                out.push_back({0x2C, start, 0});
            // Whole blocks are sent, however little of them the image fills. A block of 2000h
            // bytes takes eight commands, at offsets 0 to 1C00h; a size that is no multiple of
            // 1024 would end with a shorter one.
            for (std::uint32_t off = 0; off < size; off += 1024)
                out.push_back({op, start + off, std::min<std::uint32_t>(1024, size - off)});
        }
    return out;
}

// An image and what each block it touches must hold afterwards.
struct TestImage {
    std::string text;
    std::map<std::uint32_t, Bytes> blocks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> layout; // start and size, map order
    std::string name;
};

// A small image touching the guard block and the two 8 KiB blocks after 100F0000h, each
// only in part.
struct SmallImage : TestImage {
    static constexpr std::uint32_t kB17 = 0x100F8000, kB18 = 0x100FA000;

    SmallImage()
    {
        name = "small image (guard block and blocks 17 and 18)";
        // The parts cover three shapes: data in the middle of a block, data that ends exactly at
        // the block's end (1F00h + 100h = 2000h) and data from the block's start. The second and
        // third parts meet at 100FA000h, so the image runs across a block boundary there. They
        // stand in ascending order because Expected takes the layout's order as the order of
        // writing.
        struct Part {
            std::uint32_t block, size, offset, length;
        } parts[] = {{kGuard, 0x10000, 0x100, 1500}, {kB17, 0x2000, 0x1F00, 0x100}, {kB18, 0x2000, 0, 3000}};
        for (const Part& p : parts) {
            const Bytes data = Pattern(p.block + p.offset, p.length, 7);
            // Bytes the image does not mention must read FFh after the load, so the expected block
            // starts filled with that value and the data is laid over it.
            Bytes block(p.size, 0xFF);
            std::copy(data.begin(), data.end(), block.begin() + p.offset);
            blocks[p.block] = block;
            text += ImageText(p.block + p.offset, data, 40);
            layout.emplace_back(p.block, p.size);
        }
    }
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> Layout() { return SmallImage().layout; }
};

// The whole main-firmware region, blocks 1 to 19 of the map.
struct FullImage : TestImage {
    FullImage()
    {
        name = "full image (blocks 1 to 19)";
        const Bytes data = Pattern(0x10000000, 0x100000, 5);
        text = ImageText(0x10000000, data, 32);
        CKorvoFlash map;
        for (int i = 1; i <= 19; ++i) {
            const std::uint32_t start = map.GetBlockAddress(i), size = map.GetBlockSize(i);
            layout.emplace_back(start, size);
            // Block addresses are absolute, so the base 10000000h is taken off to index the data.
            // This holds only while blocks 1 to 19 lie inside the 100000h bytes generated above; a
            // map reaching further would copy past the end.
            blocks[start] = Bytes(data.begin() + (start - 0x10000000), data.begin() + (start - 0x10000000 + size));
        }
    }
};

void ExpectFlashHolds(FirmwareRig& rig, const std::map<std::uint32_t, Bytes>& blocks)
{
    // Whole blocks are compared, so stale bytes beside the image data fail the test as well as
    // wrong image bytes.
    for (const auto& [start, bytes] : blocks)
        EXPECT_EQ(rig.device->FlashBytes(start, bytes.size()), bytes) << HexAddress(start);
}

TEST(FirmLoadDialog, FullMainImageIsWrittenAndVerifiedInMapOrderAndAutoResetBringsTheNewRevision)
{
    FirmwareRig rig(kRoleAdmin);
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.scanner->GetFirmwareRevision(), "0.13");
    ASSERT_TRUE(rig.profile->WriteInt("Firm Load", "AutoReset", 1));
    Bytes image = Pattern(0x10000000, 0x100000, 3);
    const std::string version = "KVER0.20";
    // The revision is planted in the image at offset 200h. The scanner reported 0.13 before the
    // load, so reading 0.20 at the end shows that the new image is running.
    std::copy(version.begin(), version.end(), image.begin() + 0x200);
    const std::string path = rig.WriteImage("main.mot", ImageText(0x10000000, image, 32));

    const LoadRun run = rig.Load(path);
    EXPECT_EQ(run.result, ui::IDOK);
    EXPECT_EQ(run.writerResult, 1);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(run.messages.empty()) << run.messages.front();
    EXPECT_TRUE(rig.Failures().empty()) << rig.Failures().front();

    CKorvoFlash map;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
    for (int i = 1; i <= 19; ++i)
        blocks.emplace_back(map.GetBlockAddress(i), map.GetBlockSize(i));
    // The scanner ran its main firmware when the load began, so the guard erase comes first.
    // Comparing the full list also rules out extra, repeated or reordered commands.
    EXPECT_EQ(rig.recorder.Commands(), Expected(blocks, true));
    EXPECT_EQ(rig.device->FlashBytes(0x10000000, image.size()), image);
    // The reset wait reconnected the scanner: it runs the new image.
    EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Main);
    EXPECT_FALSE(rig.scanner->IsBootMode());
    EXPECT_TRUE(rig.scanner->IsMainFirmware());
    EXPECT_EQ(rig.scanner->GetFirmwareRevision(), "0.20");
}

TEST(FirmLoadDialog, ScannerInItsBootProgramGetsNoSwitchAndNoGuardEraseAndStaysThereWithoutAutoReset)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    // The stored Auto Reset applies to every role; here it is off.
    SmallImage small;
    const std::string path = rig.WriteImage("small.mot", small.text);
    // Into the boot program by hand, then identified there.
    rig.scanner->EnterBootMode();
    rig.backend.Clock().Advance(1s);
    // The scanner object learns which program is running when it connects, so after the switch and
    // a second on the simulated clock it has to be closed and connected again before the two
    // checks below can hold.
    rig.scanner->Close();
    ASSERT_TRUE(rig.scanner->Connect(0));
    ASSERT_TRUE(rig.scanner->IsBootMode());
    ASSERT_FALSE(rig.scanner->IsMainFirmware());
    rig.recorder.Clear();

    const LoadRun run = rig.Load(path);
    EXPECT_EQ(run.result, ui::IDOK);
    // Without the leading guard erase the small image needs 163 commands instead of 164. The guard
    // block is still erased once, in its own turn, because the image touches it.
    EXPECT_EQ(rig.recorder.Commands(), Expected(SmallImage::Layout(), false));
    ExpectFlashHolds(rig, small.blocks);
    EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Boot) << "no reset without Auto Reset";
    EXPECT_TRUE(rig.scanner->IsBootMode());
    EXPECT_TRUE(rig.Failures().empty());
}

// Both records lie outside the flash map, so there are no blocks to write and the writer still
// reports success. The switch to the boot program happens all the same, and the guard block is not
// erased, which is why the command list is empty while the device ends in Boot mode.
TEST(FirmLoadDialog, ImageOutsideEveryBlockWritesNothingAndStillEndsWithOk)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    const std::string path =
        rig.WriteImage("outside.mot", SLine(1, 0x2000, {1, 2, 3}) + "\n" + SLine(3, 0x20000000, {4, 5}) + "\n");
    const LoadRun run = rig.Load(path);
    EXPECT_EQ(run.result, ui::IDOK);
    EXPECT_EQ(run.writerResult, 1);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_TRUE(rig.recorder.Commands().empty());
    EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Boot);
    EXPECT_TRUE(rig.Failures().empty());
}

// The failure at every flash command, one after the other: each load ends with the failure
// message and Cancel and leaves the scanner in its boot program; the load after it verifies.
// The small image here; the full image when KORVO_FIRMWARE_FULL_IMAGE is set (make soak).
TEST(FirmLoadDialog, FailureAtEveryFlashCommandEndsWithTheStateInPlainWordsAndTheNextLoadVerifies)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    const char* full = std::getenv("KORVO_FIRMWARE_FULL_IMAGE");
    // Converting to TestImage keeps only the base part, which is enough because the derived
    // constructors put all their data there. A variable that is set but empty counts as unset.
    const TestImage image = full && *full ? TestImage(FullImage()) : TestImage(SmallImage());
    const std::string path = rig.WriteImage("image.mot", image.text);
    const std::vector<FlashCommand> sequence = Expected(image.layout, true);
    const int n = static_cast<int>(sequence.size());
    // Per block the index (from 1) of its last write and of its last read.
    std::vector<std::pair<int, int>> last(image.layout.size());
    // Later commands overwrite earlier indexes, so the last one stays; erases share the slot of
    // the writes but always come before them. In the small image the guard block has its last
    // write at 66 and its last read at 148, block 100F8000h has 75 and 156, and block 100FA000h
    // has 84 and 164. Indexes count from 1 so that they compare directly with the failing command
    // k.
    for (int i = 0; i < n; ++i)
        for (std::size_t b = 0; b < image.layout.size(); ++b)
            if (sequence[i].address >= image.layout[b].first &&
                sequence[i].address < image.layout[b].first + image.layout[b].second)
                (sequence[i].opcode == 0x2E ? last[b].second : last[b].first) = i + 1;
    // Joins addresses in the form the message uses, with the word none for an empty list, so the
    // expected lines can be compared as whole lines.
    auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& a : v)
            s += (s.empty() ? "" : ", ") + a;
        return s.empty() ? std::string("none") : s;
    };

    int runs = 0, asExpected = 0;
    for (int k = 1; k <= n; ++k) {
        SCOPED_TRACE("failure at flash command " + std::to_string(k));
        // A failed expectation adds a part to the test's result and a passed one does not. An
        // unchanged count at the end of the round therefore means that both loads behaved as
        // expected, which is what asExpected counts.
        const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        rig.recorder.Clear();
        rig.recorder.failAt = k;
        const LoadRun failed = rig.Load(path);
        ++runs;
        ASSERT_TRUE(rig.Failures().empty()) << rig.Failures().front();
        EXPECT_EQ(failed.result, ui::IDCANCEL);
        EXPECT_EQ(failed.writerResult, 0);
        ASSERT_EQ(failed.messages.size(), 1u);
        const std::string& text = failed.messages[0];
        const auto sent = rig.recorder.Commands();
        // The failed command is recorded too, so a load that stops at command k leaves exactly k
        // entries.
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(k)) << "the load stops at the failed command";
        // The three-iterator form of std::equal needs the second range to be at least as long as
        // the first; the assertion above, with k at most n, guarantees it.
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), sequence.begin()));

        std::vector<std::string> written, verified;
        for (std::size_t b = 0; b < image.layout.size(); ++b) {
            // The comparison is strict because command k itself failed: a block whose last read is
            // k is not verified. With the small image and k = 150 the guard block is verified
            // (148) and the other two are only written (75 and 84). With k = 80 the guard block
            // and 100F8000h are written, and 100FA000h, still in the middle of its writes, appears
            // in neither list.
            if (last[b].second < k)
                verified.push_back(HexAddress(image.layout[b].first));
            else if (last[b].first < k)
                written.push_back(HexAddress(image.layout[b].first));
        }
        EXPECT_TRUE(Contains(text, "The scanner is still running its boot program")) << text;
        EXPECT_TRUE(Contains(text, "\nBlocks written and verified: " + list(verified) + "\n")) << text;
        EXPECT_TRUE(Contains(text, "\nBlocks written, not verified: " + list(written) + "\n")) << text;
        EXPECT_TRUE(Contains(text, "Repeating the load is safe.")) << text;
        EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Boot);
        EXPECT_TRUE(rig.scanner->IsBootMode());

        rig.recorder.Clear();
        const LoadRun again = rig.Load(path);
        EXPECT_EQ(again.result, ui::IDOK);
        EXPECT_TRUE(again.messages.empty());
        ExpectFlashHolds(rig, image.blocks);
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == failuresBefore)
            ++asExpected;
    }
    std::printf("firmware fault at every command: %s, N = %d flash commands, %d runs, %d ended with the failure "
                "message and Cancel and verified on the next load, failures %d\n",
                image.name.c_str(), n, runs, asExpected, runs - asExpected);
    // Holds only if the loop reached its end; a fatal assertion leaves the test before the summary
    // is printed.
    EXPECT_EQ(runs, n);
}

TEST(FirmLoadDialog, SwitchToTheBootProgramFailingLeavesTheMainFirmwareAndWritesNothing)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    const std::string path = rig.WriteImage("small.mot", SmallImage().text);
    rig.device->FailOpcode(0xFF, 0x65, vscanner::sense::kCommandSequence, 1);
    const LoadRun run = rig.Load(path);
    EXPECT_EQ(run.result, ui::IDCANCEL);
    ASSERT_EQ(run.messages.size(), 1u);
    // The scanner never left its main firmware here, so a message that speaks of the boot program
    // would mislead the user.
    EXPECT_FALSE(Contains(run.messages[0], "boot program")) << run.messages[0];
    EXPECT_TRUE(rig.recorder.Commands().empty());
    EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Main);
    EXPECT_FALSE(rig.scanner->IsBootMode());
    EXPECT_TRUE(rig.Failures().empty());
}

TEST(FirmLoadDialog, ReconnectionRefusedWithAnErrorShowsItAndWritesNothing)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    const std::string path = rig.WriteImage("small.mot", SmallImage().text);
    ForwardingTransport transport(rig.scanner->GetStillImageTransport());
    rig.scanner->SetTransports(&transport, nullptr);
    CCmdError inUse(LinkFault::InUse, "Open");
    // The expected text comes from the same error object that the transport will raise, so the
    // test does not depend on its wording.
    const std::string inUseText = inUse.GetMessageText();
    // Refused from the first moment the load waits, so the reconnection after the switch
    // to the boot program meets it.
    rig.driver.onStep = [&] {
        if (!transport.refuseOpen) {
            // Close comes first so that the load has to open the link again and meets the refusal.
            // Setting refuseOpen also makes the condition above false, so later steps leave the
            // link alone.
            rig.scanner->Close();
            transport.refuseOpen = inUse;
        }
    };
    const LoadRun run = rig.Load(path);
    rig.driver.onStep = nullptr;
    // The local transport is destroyed before the rig, so the scanner must go back to its own
    // transports here. The hook is removed for the same reason: it refers to locals of this test.
    rig.scanner->SetTransports(&rig.scanner->GetStillImageTransport(), &rig.scanner->GetScsiTransport());
    EXPECT_EQ(run.result, ui::IDCANCEL);
    EXPECT_EQ(run.writerResult, 0);
    EXPECT_EQ(run.messages,
              std::vector<std::string>{inUseText + "\n\nNothing was written to the scanner's flash memory."});
    EXPECT_TRUE(rig.recorder.Commands().empty());
    EXPECT_TRUE(rig.Failures().empty());
}

TEST(FirmLoadDialog, ScannerGoneBeforeTheReconnectionEndsTheLoadWithoutWriting)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    SmallImage small;
    const std::string path = rig.WriteImage("small.mot", small.text);
    const auto guardBefore = rig.device->FlashBytes(kGuard, 0x10000);
    // Pulled out while the boot program settles: the reconnection finds no scanner.
    bool pulled = false;
    rig.driver.onStep = [&] {
        // The hook runs at many steps of the load, and the flag limits the unplugging to the first
        // of them.
        if (!pulled) {
            rig.device->Unplug();
            pulled = true;
        }
    };
    const LoadRun run = rig.Load(path);
    rig.driver.onStep = nullptr;
    EXPECT_EQ(run.result, ui::IDCANCEL);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(Contains(run.messages[0], "Blocks written and verified: none")) << run.messages[0];
    EXPECT_TRUE(Contains(run.messages[0], "Blocks written, not verified: none")) << run.messages[0];
    EXPECT_TRUE(rig.recorder.Commands().size() <= 1u) << "at most the guard erase was tried";
    rig.device->Plug();
    // Even if the guard erase was tried, it never reached the device: the block holds the same
    // bytes as before the load.
    EXPECT_EQ(rig.device->FlashBytes(kGuard, 0x10000), guardBefore);
    EXPECT_TRUE(rig.Failures().empty());
}

// The scanner reports success for these commands, so only the comparison of the data read back can
// find the damage. Both kinds of fault are put into each block in turn, and after each one a clean
// load must succeed.
TEST(FirmLoadDialog, WrongBytesThatTheScannerAcceptedAreFoundByTheCompareOfEachBlock)
{
    struct Fault {
        const char* what;
        std::uint32_t firstDifference; // offset in the block
        void (vscanner::CVirtualScanner::*set)(std::uint32_t, bool);
    } faults[] = {{"write corrupts", 0x10, &vscanner::CVirtualScanner::SetWriteCorrupts},
                  {"read differs", 0x20, &vscanner::CVirtualScanner::SetReadDiffers}};
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    SmallImage small;
    const std::string path = rig.WriteImage("small.mot", small.text);
    const auto layout = SmallImage::Layout();
    for (const Fault& f : faults)
        for (std::size_t b = 0; b < layout.size(); ++b) {
            const std::uint32_t block = layout[b].first;
            SCOPED_TRACE(std::string(f.what) + " in " + HexAddress(block));
            ((*rig.device).*f.set)(block, true);
            rig.recorder.Clear();
            const LoadRun run = rig.Load(path);
            ((*rig.device).*f.set)(block, false);
            EXPECT_EQ(run.result, ui::IDCANCEL);
            ASSERT_EQ(run.messages.size(), 1u);
            const std::string& text = run.messages[0];
            // A result of 0 from rfind with start position 0 means that the message begins with
            // this text, such as "Data Compare Error - first difference at 100F8010h". In that
            // block the image has data only from offset 1F00h, so a difference at 10h or 20h is
            // found only if the fill bytes are compared too.
            EXPECT_EQ(text.rfind("Data Compare Error - first difference at " + HexAddress(block + f.firstDifference), 0),
                      0u)
                << text;
            std::string verified;
            // Blocks are compared in layout order and the load stops at the first difference, so
            // exactly the blocks before the faulty one are verified. A fault in the third block
            // gives "10060000h, 100F8000h".
            for (std::size_t i = 0; i < b; ++i)
                verified += (i ? ", " : "") + HexAddress(layout[i].first);
            EXPECT_TRUE(Contains(text, "Blocks written and verified: " + (verified.empty() ? "none" : verified)))
                << text;
            EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Boot);

            rig.recorder.Clear();
            EXPECT_EQ(rig.Load(path).result, ui::IDOK);
            ExpectFlashHolds(rig, small.blocks);
        }
    EXPECT_TRUE(rig.Failures().empty());
}

TEST(FirmLoadDialog, ScannerUnpluggedWhileWritingEndsTheLoadAndComesBackInItsBootProgram)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    const std::string path = rig.WriteImage("small.mot", SmallImage().text);
    rig.recorder.unplugAtWrite = 1; // the guard block is erased, nothing written yet
    const LoadRun run = rig.Load(path);
    EXPECT_EQ(run.result, ui::IDCANCEL);
    EXPECT_EQ(run.writerResult, 0);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_TRUE(Contains(run.messages[0], "The scanner is still running its boot program")) << run.messages[0];
    EXPECT_TRUE(Contains(run.messages[0], "Blocks written and verified: none")) << run.messages[0];
    const auto sent = rig.recorder.Commands();
    ASSERT_FALSE(sent.empty());
    // The write that met the unplugging is still recorded, and nothing follows it: the load
    // neither repeats the command nor goes on to another block.
    EXPECT_EQ(sent.back().opcode, 0x2D);
    // Plugged in again, it starts its boot program: the guard block is blank.
    rig.device->Plug();
    EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Boot);
    EXPECT_TRUE(rig.Failures().empty());
}

TEST(FirmLoadDialog, ProgressBarsAndTextsFollowTheLoad)
{
    struct Case {
        const char* what;
        std::size_t bytes;
        // Range expected from the file alone, before the blocks are known. One byte and 8192 bytes
        // both give 8192, which is also the size of the one block they touch.
        int firstRange;
    } cases[] = {{"1 data byte", 1, 8192}, {"8192 data bytes", 8192, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareRig rig(kRoleService);
        ASSERT_TRUE(rig.connected);
        const std::string path = rig.WriteImage("p.mot", ImageText(0x100F8000, Pattern(0x100F8000, c.bytes), 64));
        struct Seen {
            int range, write, compare;
            std::string writeText, compareText, stage;
            bool operator==(const Seen&) const = default;
        };
        std::vector<Seen> seen;
        rig.driver.onStep = [&] {
            auto* dlg = dynamic_cast<CFirmLoadDialog*>(ui::automation::Active());
            // The active window may be something other than the load dialog, or there may be none;
            // such steps are skipped.
            if (!dlg)
                return;
            const Seen s{dlg->Item(1041).Max(), dlg->Item(1041).Pos(), dlg->Item(1046).Pos(),
                         dlg->GetDlgItemText(1042), dlg->GetDlgItemText(1045), dlg->GetDlgItemText(1043)};
            EXPECT_EQ(dlg->Item(1046).Max(), s.range);
            // Steps that change nothing are dropped, so the list holds the distinct states in the
            // order they appeared, and its last entry is the final state.
            if (seen.empty() || !(seen.back() == s))
                seen.push_back(s);
        };
        EXPECT_EQ(rig.Load(path).result, ui::IDOK);
        ASSERT_FALSE(seen.empty());
        // While the boot program settles: the file's range, nothing counted, texts untouched.
        bool sawFirstRange = false;
        for (const Seen& s : seen) {
            if (s.range == c.firstRange && s.write == 0) {
                sawFirstRange = true;
                EXPECT_EQ(s.writeText, "0 / 0");
            }
            // A range change alone rewrites no text.
            const auto shown = [&](int pos) {
                // The texts are rewritten only when a position moves. Until then they read "0 / 0"
                // even though the range is already 8192; a position of 1024 reads "1024 / 8192".
                return pos == 0 ? std::string("0 / 0") : std::to_string(pos) + " / " + std::to_string(s.range);
            };
            EXPECT_EQ(s.writeText, shown(s.write));
            EXPECT_EQ(s.compareText, shown(s.compare));
        }
        // Without this check the expectations for the settling phase would pass unnoticed if that
        // state never came up.
        EXPECT_TRUE(sawFirstRange);
        const Seen last = seen.back();
        EXPECT_EQ(last.range, 0x2000) << "then the exact total of the blocks";
        EXPECT_EQ(last.write, 0x2000);
        EXPECT_EQ(last.compare, 0x2000);
        EXPECT_EQ(last.writeText, "8192 / 8192");
        EXPECT_EQ(last.compareText, "8192 / 8192");
        EXPECT_EQ(last.stage, "Write data completed.");
        EXPECT_TRUE(rig.Failures().empty());
    }
}

TEST(FirmLoadDialog, FileChoiceAndFileErrorsEndBeforeAnythingIsSent)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    std::string bad = SmallImage().text;
    // Line 3 of the file gets a wrong checksum.
    std::size_t pos = 0;
    for (int i = 0; i < 2; ++i)
        pos = bad.find('\n', pos) + 1;
    const std::size_t end = bad.find('\n', pos);
    // The character before the line end is the last digit of the record's checksum. Choosing the
    // replacement by its old value makes sure that the digit really changes.
    bad[end - 1] = bad[end - 1] == '0' ? '1' : '0';
    const std::string badPath = rig.WriteImage("bad.mot", bad);
    const std::string missing = (rig.folder / "missing.mot").string();

    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> shown;
    } cases[] = {
        {"cancelled", {}, {}},
        {"a path that names no file", {missing}, {missing + " is not available, cause garbled full path to file."}},
        {"a file error names its line", {badPath},
         {"Failure Loading\n" + badPath + "\nline 3: checksum mismatch\nNothing was sent to the scanner."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.recorder.Clear();
        const LoadRun run = rig.Load(c.files);
        EXPECT_EQ(run.result, ui::IDCANCEL);
        EXPECT_EQ(run.messages, c.shown);
        EXPECT_TRUE(rig.recorder.Commands().empty());
        // The file is chosen and read in full before the scanner is asked to switch programs, so a
        // cancelled choice or a bad file leaves it in its main firmware.
        EXPECT_EQ(rig.device->Mode(), vscanner::FirmwareMode::Main);
        EXPECT_FALSE(rig.scanner->IsBootMode());
        EXPECT_EQ(rig.driver.lastRequest.defaultExt, "MOT");
        EXPECT_FALSE(rig.driver.lastRequest.save);
        ASSERT_EQ(rig.driver.lastRequest.filters.size(), 2u);
    }
    EXPECT_TRUE(rig.Failures().empty());
}

TEST(FirmLoadDialog, LastFileIsOfferedOnlyWhileItExists)
{
    FirmwareRig rig(kRoleService);
    ASSERT_TRUE(rig.connected);
    const std::string path = rig.WriteImage("last.mot", ImageText(0x100F8000, Pattern(0x100F8000, 16)));
    EXPECT_EQ(rig.Load(path).result, ui::IDOK);
    EXPECT_EQ(rig.driver.lastRequest.initialPath, "");
    EXPECT_EQ(rig.profile->GetString("Firm Load", "LastFile", ""), path);

    // An empty list of files makes the driver cancel the file choice. That is enough here, since
    // the path offered is already in the request by then, and the stored entry stays as it was.
    rig.Load(std::vector<std::string>{});
    EXPECT_EQ(rig.driver.lastRequest.initialPath, path);
    std::filesystem::remove(path);
    rig.Load(std::vector<std::string>{});
    EXPECT_EQ(rig.driver.lastRequest.initialPath, "");
    EXPECT_TRUE(rig.Failures().empty());
}

TEST(FirmLoadDialog, AutoResetBoxIsTheAdministratorsAndEveryClickIsStored)
{
    for (UserRole role : {kRoleService, kRoleAdmin}) {
        SCOPED_TRACE(role);
        FirmwareRig rig(role);
        ASSERT_TRUE(rig.connected);
        const std::string path = rig.WriteImage("a.mot", ImageText(0x100F8000, Pattern(0x100F8000, 16)));
        bool looked = false;
        rig.driver.onStep = [&] {
            auto* dlg = dynamic_cast<CFirmLoadDialog*>(ui::automation::Active());
            // The checks and clicks must run just once: a second round of three clicks would turn
            // the box off again.
            if (!dlg || looked)
                return;
            looked = true;
            EXPECT_EQ(dlg->Item(1002).Visible(), role == kRoleAdmin);
            EXPECT_EQ(dlg->Item(1002).Enabled(), role == kRoleAdmin);
            EXPECT_EQ(dlg->IsDlgButtonChecked(1002), 0);
            // OK, Cancel and the close box are refused while the load runs.
            dlg->InputKey(ui::Key::Escape, 0);
            dlg->InputClose();
            EXPECT_FALSE(dlg->Ended());
            if (role == kRoleAdmin) {
                // Three clicks take the box from off to on, off and on again. The odd number
                // leaves 1 in the profile and Auto Reset active when this load ends.
                EXPECT_EQ(ui::automation::Click("1002"), "");
                EXPECT_EQ(ui::automation::Click("1002"), "");
                EXPECT_EQ(ui::automation::Click("1002"), "");
            }
        };
        const LoadRun run = rig.Load(path);
        EXPECT_EQ(run.result, ui::IDOK);
        EXPECT_TRUE(looked);
        // The default of -1 tells an entry that was never written from a stored 0, so for the
        // service role this shows that the load left the setting alone.
        EXPECT_EQ(rig.profile->GetInt("Firm Load", "AutoReset", -1), role == kRoleAdmin ? 1 : -1);
        // With Auto Reset on, the administrator's scanner was restarted and is back.
        EXPECT_EQ(rig.device->Mode(), role == kRoleAdmin ? vscanner::FirmwareMode::Main : vscanner::FirmwareMode::Boot);
        EXPECT_TRUE(rig.Failures().empty());
    }
}

} // namespace
