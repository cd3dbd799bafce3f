/*
 * Runs a scanner object against a virtual device and checks both ends of the line: the commands
 * that rig.target recorded and the state that rig.device holds. A test builds its own rig,
 * connects, seeds pages or arms failures on the device, and only then calls the operation under
 * test. Failed commands come back through CatchCmdError as an error object to inspect. The flash
 * tests change to the boot program and reconnect before they start counting commands.
 */
#include "Scanner/ScannerKorvo.h"
#include "Scanner/StatusSink.h"
#include "VirtualScannerRig.h"
#include "cdb/AddressData.h"
#include "cdb/ServiceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Rig = VirtualScannerRig<CScannerKorvo>;
using Bytes = std::vector<std::uint8_t>;

// A page whose every byte is distinct from its neighbours and non-zero.
CMsgBuffer Pattern(std::uint8_t seed)
{
    CMsgBuffer page(128);
    // Steps by 7 and sets the lowest bit: seed 5 gives 5, 13, 19, 27 and so on. No byte is 0, so a
    // field that an operation clears always differs from the seeded page.
    for (std::size_t i = 0; i < page.GetSize(); ++i)
        page.SetByte(i, static_cast<std::uint8_t>(seed + i * 7) | 1);
    return page;
}

// One edit of a service page, told three ways: the scanner call, the same edit made by hand on a
// copy of the seeded page, and the getter that must see the new value.
struct PageCase {
    const char* name;
    // 0 is the page written by WriteServicePage, 1 the one written by WriteServiceUserPage.
    int qualifier;
    std::function<void(CScanner&)> change;
    std::function<void(CMsgBuffer&)> expectedChange;
    std::function<void(CScanner&)> readBack;
};

TEST(ScannerService, PageOperationsKeepTheBytesTheToolDoesNotKnow)
{
    // Exactly 16 characters with no terminator, hence the memcpy of 16 bytes below. It is static
    // so that the lambdas can name it without a capture.
    static const std::uint8_t serial[16] = {'S', 'N', '-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C'};
    const PageCase cases[] = {
        {"total count", 0, [](CScanner& s) { s.SetTotalCount(123456); },
         [](CMsgBuffer& p) { p.SetLong(4, 123456); },
         [](CScanner& s) { EXPECT_EQ(s.GetTotalCount(), 123456u); }},
        {"serial number", 0, [](CScanner& s) { s.SetSerialNumber(serial); },
         [](CMsgBuffer& p) { std::memcpy(p.GetData() + 108, serial, 16); },
         [](CScanner& s) { EXPECT_EQ(s.GetSerialNumber(), "SN-0123456789ABC"); }},
        {"sensor type", 0, [](CScanner& s) { s.SetSensorType(2, 2); },
         [](CMsgBuffer& p) { p.SetByte(60, 2), p.SetByte(62, 2); },
         [](CScanner& s) { EXPECT_EQ(s.GetSensorType(), std::make_pair(std::uint8_t{2}, std::uint8_t{2})); }},
        {"sleep time", 1, [](CScanner& s) { s.SetSleepTime(CScanner::DefaultSleepTime()); },
         [](CMsgBuffer& p) { p.SetLong(12, 10000); },
         [](CScanner& s) { EXPECT_EQ(s.GetSleepTime(), 10000u); }},
        {"maximum document length", 1, [](CScanner& s) { s.SetMaxDocumentLength(CScanner::LongDocumentLength()); },
         [](CMsgBuffer& p) { p.SetLong(16, 1000000); },
         [](CScanner& s) { EXPECT_EQ(s.GetMaxDocumentLength(), 1000000u); }},
        {"user scale", 1, [](CScanner& s) { s.SetUserScale(0x8123); },
         [](CMsgBuffer& p) { p.SetWord(44, 0x8123); },
         [](CScanner& s) { EXPECT_EQ(s.GetUserScale(), 0x8123); }},
        {"counter reset", 0, [](CScanner& s) { s.ResetCounters(); },
         [](CMsgBuffer& p) {
             // Eleven separate 32-bit counters are cleared. The bytes between them, such as 8 to
             // 27, must keep their seeded values.
             for (std::size_t at : {4, 28, 32, 36, 40, 68, 72, 76, 80, 84, 88})
                 p.SetLong(at, 0);
         },
         [](CScanner& s) { EXPECT_EQ(s.GetTotalCount(), 0u); }},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.Connect());
        // Seed 5 for page 0 and 8 for page 1, so the content of one page cannot pass for the
        // other's.
        const CMsgBuffer seeded = Pattern(static_cast<std::uint8_t>(c.qualifier * 3 + 5));
        if (c.qualifier == 0)
            rig.scanner->WriteServicePage(seeded);
        else
            rig.scanner->WriteServiceUserPage(seeded);
        // Stops here if the seeding did not arrive; the comparison after the change would prove
        // nothing.
        ASSERT_EQ(rig.device->ServicePage(c.qualifier), seeded.Bytes());

        c.change(*rig.scanner);
        CMsgBuffer expected = seeded;
        c.expectedChange(expected);
        // The whole page is compared, not just the edited field, so a stray write or a page
        // rebuilt from zeros fails as well.
        EXPECT_EQ(rig.device->ServicePage(c.qualifier), expected.Bytes());
        c.readBack(*rig.scanner);
    }
}

TEST(ScannerService, ServicePageWriteSendsExactly128Bytes)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    rig.scanner->SetTotalCount(7);
    // Last returns a copy; binding it to a const reference keeps that copy alive to the end of the
    // test. The write is the last command that SetTotalCount sends.
    const WireCommand& write = rig.target.Last();
    // Byte 2 selects the page data (0x8C) and bytes 6 to 8 hold the length, high byte first:
    // 0x000080 is 128.
    EXPECT_EQ(write.cdb, (Bytes{0x2A, 0, 0x8C, 0, 0, 0, 0, 0, 0x80, 0}));
    EXPECT_EQ(write.dataOut.size(), 128u);
}

// The write blocks declare 128 bytes: a shorter page is refused before anything is sent, and
// bytes beyond the page are not sent.
TEST(ScannerService, ServicePageWritesNeverSendFewerBytesThanDeclared)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    const CMsgBuffer seeded = Pattern(9);
    rig.scanner->WriteServicePage(seeded);
    // Taken after the seeding write, so an unchanged count below shows that the refused page never
    // reached the device.
    const std::size_t sent = rig.target.Count();
    for (auto write : {&CScanner::WriteServicePage, &CScanner::WriteServiceUserPage}) {
        EXPECT_THROW((rig.scanner.get()->*write)(CMsgBuffer(100)), std::invalid_argument);
        EXPECT_EQ(rig.target.Count(), sent);
    }
    EXPECT_EQ(rig.device->ServicePage(0), seeded.Bytes());

    // Growing the 128-byte pattern to 140 gives a page with 12 bytes too many; the command must
    // carry the first 128 unchanged.
    CMsgBuffer longer = Pattern(3);
    longer.SetSize(140);
    rig.scanner->WriteServiceUserPage(longer);
    EXPECT_EQ(rig.target.Last().dataOut.size(), 128u);
    EXPECT_EQ(rig.target.Last().dataOut, Bytes(longer.Bytes().begin(), longer.Bytes().begin() + 128));
}

// A diagnostic code and the text it must add to the error. Code 0 adds nothing, and a code without
// a text of its own appears as its hexadecimal digits, 0x1A2B as "1A2B".
struct DiagnosticCase {
    std::uint32_t code;
    const char* extraText;
};

TEST(ScannerErrorHook, HardwareErrorsCarryTheDiagnosedUnit)
{
    const DiagnosticCase cases[] = {
        {0x0E20, "Main Motor Error"},    {0x0E30, "Pickup Motor Error"},
        {0x0E35, "FlatBet Motor Error"}, {0x0E44, "USS Non Response Error"},
        {0, ""},                         {0x1A2B, "1A2B"},
    };
    for (const DiagnosticCase& c : cases) {
        SCOPED_TRACE(c.code);
        Rig rig;
        ASSERT_TRUE(rig.Connect());
        // Arms a single failure of command 0xFF with sub-code 0x50, the one MainMotorRun sends,
        // and the code that the following diagnostic read will report.
        rig.device->FailWithDiagnostic(0xFF, 0x50, c.code, 1);
        auto err = CatchCmdError([&] { rig.scanner->MainMotorRun(200, false, true); });
        ASSERT_TRUE(err);
        EXPECT_TRUE(err->Matches(4, 0x80, 0x04));
        EXPECT_EQ(err->GetExtraText(), c.extraText);
        const std::string message = err->GetMessageText();
        // The separator " - " belongs to the extra text: with an empty text the message must not
        // end in a dangling dash.
        if (*c.extraText)
            EXPECT_NE(message.find(std::string(" - ") + c.extraText), std::string::npos) << message;
        else
            EXPECT_EQ(message.find(" - "), std::string::npos) << message;
        // The diagnostic read went out right after the failed command.
        ASSERT_GE(rig.target.Count(), 2u);
        EXPECT_EQ(rig.target.Last().cdb[0], 0x1C);
    }
}

TEST(ScannerErrorHook, OtherErrorsAreNotDiagnosed)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    // Sense key 2 means not ready. The hook asks for a diagnosis after a hardware error, key 4, so
    // here it must stay silent.
    rig.device->FailOpcode(0xFF, 0x50, {2, 0x04, 0x01}, 1);
    const std::size_t before = rig.target.Count();
    auto err = CatchCmdError([&] { rig.scanner->MainMotorStop(); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetExtraText(), "");
    // Just the failed command is added; a diagnostic read would make it two. The transport's
    // REQUEST SENSE does not count, because the recorder leaves it out.
    EXPECT_EQ(rig.target.Count(), before + 1);
}

TEST(ScannerErrorHook, FailedDiagnosticReadLeavesTheErrorAndDecodesTheNextOne)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    // Two motor failures are armed but only one failure of the read 0x1C, so the first error goes
    // undiagnosed and the second is decoded as usual.
    rig.device->FailWithDiagnostic(0xFF, 0x50, 0x0E20, 2);
    // The read fails with key 4 too, the same key as the motor command. Only the other two values,
    // 0x44 and 0x00, tell whether it has replaced the original error.
    rig.device->FailOpcode(0x1C, -1, {4, 0x44, 0x00}, 1);
    auto first = CatchCmdError([&] { rig.scanner->MainMotorStop(); });
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Matches(4, 0x80, 0x04)); // the original error, not the diagnostic's
    EXPECT_EQ(first->GetExtraText(), "");
    auto second = CatchCmdError([&] { rig.scanner->MainMotorStop(); });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetExtraText(), "Main Motor Error");
}

TEST(ScannerErrorHook, QuietOperationsSwallowTheError)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    rig.device->FailOpcode(0x31, -1, {3, 0x3A, 0x00}, 1);
    EXPECT_FALSE(rig.scanner->TryObjectPosition(1));
    rig.device->FailOpcode(0x00, -1, {2, 0x04, 0x01}, 1);
    EXPECT_NO_THROW(rig.scanner->TestUnitReadyQuiet());
    rig.device->FailOpcode(0xFF, 0xCF, {5, 0x24, 0x00}, 1);
    // Starting from a non-empty text shows whether a failed read clears or overwrites the caller's
    // string.
    std::string name = "unchanged", version = "unchanged";
    EXPECT_FALSE(rig.scanner->ReadFirmwareInfo(0, name, version));
    EXPECT_EQ(name, "unchanged");
}

// Flash is written by the boot program only.
void EnterBootProgram(Rig& rig)
{
    // An ASSERT leaves only this helper, so after a failed connection the calling test still runs
    // on, with the failure recorded.
    ASSERT_TRUE(rig.Connect());
    rig.scanner->EnterBootMode();
    // The device lives on the rig's virtual clock, so the two seconds pass without waiting. The
    // scanner then has to connect again.
    rig.clock.Advance(std::chrono::seconds(2));
    ASSERT_TRUE(rig.scanner->Connect(3));
}

// Keeps the progress texts in the order they were posted, so a test can compare the whole
// sequence.
struct CollectedStatus : IStatusSink {
    void PostStatus(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

TEST(ScannerFlash, TransfersIn1024BytePiecesWithProgress)
{
    Rig rig;
    EnterBootProgram(rig);
    CollectedStatus status;
    rig.scanner->SetStatusSink(&status);

    Bytes image(2500);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const CAddressData record(0x10080000, image.data(), image.size());
    // Connecting and changing to the boot program have already sent commands; this mark cuts them
    // off the list.
    const std::size_t before = rig.target.Count();
    rig.scanner->EraseAndWriteFlash(record);

    const std::vector<WireCommand> all = rig.target.Sent();
    const std::vector<WireCommand> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // One erase and three writes: 2500 bytes split into 1024 + 1024 + 452.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].cdb, (Bytes{0x2C, 0, 0x10, 0x08, 0x00, 0x00, 0, 0, 0, 0}));
    // Bytes 2 to 5 hold the address and bytes 6 to 8 the length, both high byte first. 0x000400 is
    // 1024, and the next address is 0x400 higher. The last piece has 0x0001C4, which is 452.
    EXPECT_EQ(sent[1].cdb, (Bytes{0x2D, 0, 0x10, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0}));
    EXPECT_EQ(sent[2].cdb, (Bytes{0x2D, 0, 0x10, 0x08, 0x04, 0x00, 0x00, 0x04, 0x00, 0}));
    EXPECT_EQ(sent[3].cdb, (Bytes{0x2D, 0, 0x10, 0x08, 0x08, 0x00, 0x00, 0x01, 0xC4, 0}));
    EXPECT_EQ(sent[3].dataOut, Bytes(image.begin() + 2048, image.end()));
    // A text names the offset at which its piece began, so the last one says 2048 and none says
    // 2500/2500. The texts are compared literally, spelling included.
    EXPECT_EQ(status.texts, (std::vector<std::string>{
                                "Write Flash :addres 0x10080000 , write 0/2500[byte]",
                                "Write Flash :addres 0x10080400 , write 1024/2500[byte]",
                                "Write Flash :addres 0x10080800 , write 2048/2500[byte]",
                            }));
    EXPECT_EQ(rig.device->FlashBytes(0x10080000, image.size()), image);

    // Without this the three write texts would still be in front of the read texts counted below.
    status.texts.clear();
    // The record starts as 2500 zeros, and its address and length describe the range to read.
    CAddressData back(0x10080000, Bytes(2500).data(), 2500);
    rig.scanner->ReadFlash(back);
    EXPECT_EQ(Bytes(back.GetData(), back.GetData() + back.GetLength()), image);
    ASSERT_EQ(status.texts.size(), 3u);
    EXPECT_EQ(status.texts[2], "Read Flash :addres 0x10080800 , read 2048/2500[byte]");
}

TEST(ScannerFlash, AFailedPieceStopsTheTransfer)
{
    Rig rig;
    EnterBootProgram(rig);
    CollectedStatus status;
    rig.scanner->SetStatusSink(&status);
    // Counted from here on: WriteFlash sends no erase, so command 2 is the second of the three
    // pieces that 3000 bytes would need.
    rig.device->FailCommandNumber(2, {4, 0x03, 0x00});
    const Bytes image(3000, 0x5A);
    auto err = CatchCmdError([&] { rig.scanner->WriteFlash(CAddressData(0x10090000, image.data(), image.size())); });
    ASSERT_TRUE(err);
    // A piece is reported after its write has succeeded, so the failed second piece posts no text.
    EXPECT_EQ(status.texts.size(), 1u);
    const std::vector<WireCommand> sent = rig.target.Sent();
    const auto writes = std::count_if(sent.begin(), sent.end(), [](const WireCommand& w) { return w.cdb[0] == 0x2D; });
    // The failed write was sent and is counted; the third piece was never tried.
    EXPECT_EQ(writes, 2);
}

TEST(ScannerService, DoubleFeedLevelByteDependsOnTheRevision)
{
    // The border is 0.13: 0.12 and 0.09 lie below it, 0.13 itself already belongs to the upper
    // side.
    const std::pair<const char*, const char*> revisions[] = {{"0.12", "below"}, {"0.09", "below"}, {"0.13", "from"},
                                                             {"1.00", "from"}};
    for (const auto& [revision, side] : revisions) {
        SCOPED_TRACE(revision);
        // The revision must be set before the rig is built, because the rig creates its device
        // from this configuration.
        vscanner::ScannerConfig config;
        config.mainRevision = revision;
        Rig rig(config);
        ASSERT_TRUE(rig.Connect());
        const std::uint16_t level = rig.scanner->ReadDfdStatus();
        // The device puts its level where the revision says; reading the other place gives 0.
        EXPECT_NE(level, 0) << side;
    }
}

TEST(ScannerService, DoubleFeedValuesAreWrittenIntoTheScannersBlock)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    CMsgBuffer block(64);
    for (std::size_t i = 0; i < 64; ++i)
        block.SetByte(i, static_cast<std::uint8_t>(0x80 + i));
    rig.scanner->WriteDfdData(block);
    // Replaces the first four words only. Bytes 8 to 63 must still hold 0x88 to 0xBF from the
    // block written before.
    rig.scanner->WriteDfdValues(1, 2, 3, 4);
    CMsgBuffer after;
    rig.scanner->ReadDfdData(after);
    CMsgBuffer expected = block;
    for (int i = 0; i < 4; ++i)
        expected.SetWord(static_cast<std::size_t>(i * 2), static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(after.Bytes(), expected.Bytes());
    // The pair holds the second and third word, and GetDfdValue3 returns the fourth.
    EXPECT_EQ(rig.scanner->GetDfdValues(), std::make_pair(std::uint16_t{2}, std::uint16_t{3}));
    EXPECT_EQ(rig.scanner->GetDfdValue3(), 4);
}

TEST(ScannerService, ScanSendsTheWindowIdentifiersOfTheMode)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    // The low byte of the mode gives the identifier: 510 is 0x1FE and becomes 0xFE, 509 becomes
    // 0xFD. Two sides send it twice, except for mode 0, which sends 0 and 1.
    const std::tuple<bool, std::uint32_t, Bytes> cases[] = {
        {false, 0, {0x00}}, {true, 0, {0x00, 0x01}}, {true, 255, {0xFF, 0xFF}}, {false, 510, {0xFE}}, {true, 509, {0xFD, 0xFD}},
    };
    // An error from the scan itself is dropped: the recorder stores a command before the device
    // runs it, so the identifiers can be checked either way.
    for (const auto& [twoSides, mode, ids] : cases) {
        (void)CatchCmdError([&] { rig.scanner->Scan(twoSides, mode); });
        const WireCommand& w = rig.target.Last();
        EXPECT_EQ(w.cdb[0], 0x1B);
        EXPECT_EQ(w.cdb[4], ids.size());
        EXPECT_EQ(w.dataOut, ids) << mode;
    }
}

TEST(ScannerService, EventRecordsAreReadUntilAnEmptyOneOrAHundred)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    rig.device->PushEventRecord({1, 2, 3, 4, 5, 6, 7, 8});
    rig.device->PushEventRecord({9, 0, 0, 0, 0, 0, 0, 0});
    // Counts over the whole history of the rig, so the second result includes the reads of the
    // first flush.
    auto reads = [&] {
        const std::vector<WireCommand> sent = rig.target.Sent();
        return std::count_if(sent.begin(), sent.end(),
                             [](const WireCommand& w) { return w.cdb[0] == 0x28 && w.cdb[2] == 0x84; });
    };
    rig.scanner->FlushEventRecords();
    // Two records and the empty one that ends the loop.
    EXPECT_EQ(reads(), 3);
    rig.device->SetEndlessEventRecords(true);
    rig.scanner->FlushEventRecords();
    // The 3 reads from before plus 100: with a device that never runs empty, the limit ends the
    // loop.
    EXPECT_EQ(reads(), 103);
}

} // namespace
