// The scanner operations that put a page or a value into a command, checked against the
// bytes the device received. The expected blocks and pages are written out from the command
// set and the page layouts, byte by byte, never produced by the code under test.

#include "Scanner/ScannerKorvo.h"
#include "VirtualScannerRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using Rig = VirtualScannerRig<CScannerKorvo>;
using Bytes = std::vector<std::uint8_t>;

// A page of `size` bytes: the listed bytes, every other byte 0.
Bytes Page(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> nonZero)
{
    Bytes v(size, 0);
    // at() throws for a listed position outside the page, so a slip in an expected page fails the
    // test instead of writing past the buffer. A position listed twice keeps its last value.
    for (auto [pos, b] : nonZero)
        v.at(pos) = b;
    return v;
}

// One command as the device should see it: the block, then the bytes sent with it. dataOut stays
// empty for a command that only reads, and both vectors are compared whole, length included.
struct Expected {
    Bytes cdb;
    Bytes dataOut;
};

// One row of the table. The received list is exact and ordered, so an extra, missing or swapped
// command fails the case.
struct Case {
    const char* name;
    // Prepares the device or the record; the commands it sends are not checked.
    std::function<void(Rig&)> prepare;
    // Takes the base class, so the operations run through the interface of CScanner, while prepare
    // gets the whole rig and can also reach the clock.
    std::function<void(CScanner&)> operation;
    std::vector<Expected> received;
};

// Page 32h as the scanner may hold it, with the mode flag (bit 6 of byte 10) and both
// bits the tool sets, sent raw so the tool's own page code plays no part.
void PutScanModePageWithModeFlag(Rig& rig)
{
    // Byte 4 is the page length: 14h = 20, the size of the page below. The two must change
    // together.
    const Bytes cdb = {0xD6, 0x10, 0x00, 0x00, 0x14, 0x00};
    // Byte 10 is 70h, that is 40h for the mode flag plus 30h for the two other bits. A5h in byte
    // 15 is a marker the tool does not set itself; it can reach the written page only if the tool
    // edits the page it read.
    const Bytes page = Page(20, {{4, 0x32}, {5, 0x0E}, {6, 2}, {7, 0x01}, {10, 0x70}, {15, 0xA5}});
    CCDB block(cdb.data(), cdb.size());
    rig.scanner->WriteCommand(block, page.data(), page.size());
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;

    // In these pages byte 5 counts the bytes that follow it: 0Eh = 14 = 20 - 6 here, 54h = 84 = 90
    // - 6 in the imprinter page.
    cases.push_back({"DefineScanMode: duplex, option flag, flatbed source",
                     [](Rig& r) {
                         r.scanner->duplex = 1;
                         r.scanner->scanOptionFlag = 1;
                         r.scanner->scanSource = 0x20;
                     },
                     [](CScanner& s) { s.DefineScanMode(); },
                     {{{0xD6, 0x10, 0x00, 0x00, 0x14, 0x00},
                       Page(20, {{4, 0x32}, {5, 0x0E}, {6, 2}, {7, 0x01}, {10, 0x30}})}}});
    // Reverses all three fields of the previous case. Bytes 6 and 10 must fall to 0, while byte 7
    // stays 1; Page fills unlisted bytes with 0, so a stray bit is caught too.
    cases.push_back({"DefineScanMode: simplex, no option, feeder source",
                     [](Rig& r) {
                         r.scanner->duplex = 0;
                         r.scanner->scanOptionFlag = 0;
                         r.scanner->scanSource = 0x10;
                     },
                     [](CScanner& s) { s.DefineScanMode(); },
                     {{{0xD6, 0x10, 0x00, 0x00, 0x14, 0x00}, Page(20, {{4, 0x32}, {5, 0x0E}, {7, 0x01}})}}});

    cases.push_back({"DefineFilterScanMode: filter[4] set, filter[5] clear",
                     [](Rig& r) {
                         r.scanner->filterCode = 0x05;
                         // The first four values differ, so a swap would show: 11h to 14h must
                         // land in bytes 11 to 14 in that order. The filter code 05h goes to byte
                         // 7.
                         const std::uint8_t f[6] = {0x11, 0x12, 0x13, 0x14, 1, 0};
                         std::memcpy(r.scanner->filter, f, sizeof f);
                     },
                     [](CScanner& s) { s.DefineFilterScanMode(); },
                     {{{0xD6, 0x10, 0x00, 0x00, 0x14, 0x00},
                       Page(20, {{4, 0x36}, {5, 0x0E}, {7, 0x05}, {11, 0x11}, {12, 0x12}, {13, 0x13}, {14, 0x14},
                                 {17, 0x40}, {18, 0x14}})}}});

    cases.push_back({"DefineImprinterScanMode",
                     [](Rig& r) {
                         // The whole text buffer is cleared first because the page has room for
                         // more than the five characters copied; leftovers would show up in the
                         // bytes after position 10, which are expected to be 0.
                         std::memset(r.scanner->imprinterText, 0, sizeof r.scanner->imprinterText);
                         std::memcpy(r.scanner->imprinterText, "AB-12", 5);
                         // A 16-bit position travels high byte first: 0123h becomes 01h in byte 72
                         // and 23h in byte 73.
                         r.scanner->imprinterPosition = 0x0123;
                         r.scanner->imprinterFlag = 1;
                         // Byte 86 of the expected page is 3, not 7, so the mode is not copied
                         // through unchanged.
                         r.scanner->imprinterMode = 7;
                     },
                     [](CScanner& s) { s.DefineImprinterScanMode(); },
                     {{{0xD6, 0x10, 0x00, 0x00, 0x5A, 0x00},
                       Page(90, {{4, 0x34}, {5, 0x54}, {6, 'A'}, {7, 'B'}, {8, '-'}, {9, '1'}, {10, '2'},
                                 {72, 0x01}, {73, 0x23}, {74, 0x20}, {86, 3}})}}});

    cases.push_back({"DefineTimeDateScanMode",
                     [](Rig& r) {
                         // The page carries the tool's local time: the process clock's.
                         platform::SetClock(&r.clock);
                         platform::LocalTime t;
                         // The year takes two bytes, high byte first: 2026 = 07EAh gives 07h and
                         // EAh in bytes 6 and 7. The other fields take one byte each in bytes 8 to
                         // 12, and their values differ so that a swapped pair is noticed.
                         t.year = 2026, t.month = 12, t.day = 14, t.hour = 13, t.minute = 5, t.second = 9;
                         r.clock.SetLocalTime(t);
                     },
                     [](CScanner& s) { s.DefineTimeDateScanMode(); },
                     {{{0xD6, 0x10, 0x00, 0x00, 0x14, 0x00},
                       Page(20, {{4, 0x37}, {5, 0x0E}, {6, 0x07}, {7, 0xEA}, {8, 12}, {9, 14}, {10, 13}, {11, 5},
                                 {12, 9}})}}});

    // The argument switches the mode off, so "on" is passed as false. With false the add-mode flag
    // reaches byte 6; with true, in the next case, byte 6 is 0 although the flag is set.
    cases.push_back({"DefineAddScanMode(on) with the add-mode flag",
                     [](Rig& r) { r.scanner->addModeFlag = 1; },
                     [](CScanner& s) { s.DefineAddScanMode(false); },
                     {{{0xD6, 0x10, 0x00, 0x00, 0x14, 0x00}, Page(20, {{4, 0x30}, {5, 0x0E}, {6, 1}})}}});
    cases.push_back({"DefineAddScanMode(off) sends 0 whatever the flag",
                     [](Rig& r) { r.scanner->addModeFlag = 1; },
                     [](CScanner& s) { s.DefineAddScanMode(true); },
                     {{{0xD6, 0x10, 0x00, 0x00, 0x14, 0x00}, Page(20, {{4, 0x30}, {5, 0x0E}})}}});

    // The scanner's own record, with a window that starts before the sheet's edge: -118 lines
    // at 500 dpi are -283.2 units, truncated to -283 = FFFFFEE5h.
    cases.push_back({"SetWindow(0) from the scanner's record, negative top",
                     [](Rig& r) {
                         CScanner& s = *r.scanner;
                         // The two resolutions differ on purpose, since each axis has its own
                         // factor to 1200 units per inch: 1200 / 300 = 4 across and 1200 / 500 =
                         // 2.4 down. A mix-up of the axes would change every scaled value.
                         s.xResolution = 300, s.yResolution = 500;
                         s.left = 2, s.top = -118, s.width = 2480, s.length = 3300;
                         // Three channels are expected as code 5 in byte 33, where the single
                         // 12-bit channel of the next case gives 2. Bits per sample and scan
                         // source go unchanged to bytes 34 and 37.
                         s.channels = 3, s.bitsPerSample = 8, s.scanSource = 0x10;
                         // The option appears as 08h in byte 50.
                         s.windowOption = 1;
                     },
                     [](CScanner& s) { s.SetWindow(0); },
                     {{{0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0},
                       Page(52, {{7, 0x2C}, {10, 0x01}, {11, 0x2C}, {12, 0x01}, {13, 0xF4},
                                 {17, 0x08},              // 2 x 4
                                 {18, 0xFF}, {19, 0xFF}, {20, 0xFE}, {21, 0xE5},
                                 {24, 0x26}, {25, 0xC0},  // 2480 x 4 = 9920
                                 {28, 0x1E}, {29, 0xF0},  // 3300 x 2.4 = 7920
                                 {33, 5}, {34, 8}, {37, 0x10}, {50, 0x08}})}}});
    // Another record: all of it is sent except the window option, which stays the scanner's.
    cases.push_back({"SetWindow(1) with its own record",
                     [](Rig& r) { r.scanner->windowOption = 0; },
                     [](CScanner& s) {
                         // This is a copy, so the assignments below leave the scanner's own record
                         // alone and the test can tell which of the two was sent.
                         tagSETTING own = s.Record();
                         own.xResolution = 600, own.yResolution = 600;
                         // At 600 dpi the factor is 2 on both axes: 100 gives 200, 33 gives 66,
                         // 5104 gives 10208 = 27E0h and 7 gives 14.
                         own.left = 100, own.top = 33, own.width = 5104, own.length = 7;
                         own.channels = 1, own.bitsPerSample = 12, own.scanSource = 0x20;
                         // Deliberately the opposite of the scanner's own value, 0. Byte 50 is
                         // expected to be 0, which shows that this field of the passed record is
                         // not used.
                         own.windowOption = 1;
                         s.SetWindow(1, own);
                     },
                     {{{0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0},
                       Page(52, {{7, 0x2C}, {8, 1}, {10, 0x02}, {11, 0x58}, {12, 0x02}, {13, 0x58},
                                 {17, 200}, {21, 66}, {24, 0x27}, {25, 0xE0}, {29, 14},
                                 {33, 2}, {34, 12}, {37, 0x20}})}}});

    // Two commands in a fixed order: the read names page 32h in byte 2 and sends no data, then the
    // write returns the page. Byte 10 goes from 70h to 30h and the rest must survive, the A5h
    // marker included.
    cases.push_back({"ClearScanModeFlag reads page 32h and writes it back without bit 6 of byte 10",
                     PutScanModePageWithModeFlag, [](CScanner& s) { s.ClearScanModeFlag(); },
                     {{{0xD5, 0x10, 0x32, 0x00, 0x14, 0x00}, {}},
                      {{0xD6, 0x10, 0x00, 0x00, 0x14, 0x00},
                       Page(20, {{4, 0x32}, {5, 0x0E}, {6, 2}, {7, 0x01}, {10, 0x30}, {15, 0xA5}})}}});

    cases.push_back({"WriteLightAdjMode",
                     [](Rig& r) {
                         CScanner& s = *r.scanner;
                         // Whatever the three blocks held before would otherwise turn up in page
                         // bytes that are expected to be 0.
                         std::memset(s.led, 0, sizeof s.led);
                         std::memset(s.gain, 0, sizeof s.gain);
                         std::memset(s.offset, 0, sizeof s.offset);
                         // LED values are 16 bits wide, high byte first. Side 0 fills bytes 0 to 5
                         // and side 1 bytes 6 to 11, so led[2][1][2] lands in bytes 10 and 11.
                         s.led[2][0][0] = 0x0102, s.led[2][0][1] = 0x0304, s.led[2][0][2] = 0x0506;
                         s.led[2][1][2] = 0x0708;
                         // Of index 6 only the low byte is carried: 1A9h arrives as A9h in byte
                         // 144.
                         s.led[2][0][6] = 0x1A9, s.led[2][1][6] = 0x2B;
                         s.gain[2][0] = 0x11, s.gain[2][1] = 0x12, s.offset[2][0] = 0x21, s.offset[2][1] = 0x22;
                         // Bytes 20 to 25 take one value from each of three LED blocks, index 0 of
                         // block 4, index 1 of block 5 and index 2 of block 6. Bytes 26 to 31
                         // repeat this for side 1.
                         s.led[4][0][0] = 0x0A01, s.led[5][0][1] = 0x0A02, s.led[6][0][2] = 0x0A03;
                         s.led[4][1][0] = 0x0B01, s.led[5][1][1] = 0x0B02, s.led[6][1][2] = 0x0B03;
                         s.led[4][0][6] = 0x33, s.led[8][0][6] = 0x34; // carried as 0
                         // Gain and offset take a single byte each, here at every fourth position:
                         // gains in bytes 32, 36 and 40, offsets in 44, 48 and 52.
                         s.gain[3][0] = 0x31, s.gain[4][0] = 0x32, s.gain[5][0] = 0x33;
                         s.offset[3][0] = 0x41, s.offset[4][0] = 0x42, s.offset[5][0] = 0x43;
                         // Index 1 is left at 0, so bytes 58 and 59 must be 0 between the two
                         // values at 56 and 60.
                         s.led[7][0][0] = 0x0C01, s.led[7][0][2] = 0x0C03, s.led[7][0][6] = 0x5C;
                         s.gain[6][0] = 0x61, s.offset[6][0] = 0x62;
                         s.led[8][0][1] = 0x0D02;
                         s.gain[7][0] = 0x71, s.offset[7][0] = 0x72;
                     },
                     [](CScanner& s) { s.WriteLightAdjMode(); },
                     {{{0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x00},
                       Page(176, {{0, 0x01}, {1, 0x02}, {2, 0x03}, {3, 0x04}, {4, 0x05}, {5, 0x06},
                                  {10, 0x07}, {11, 0x08},
                                  {12, 0x11}, {14, 0x12}, {16, 0x21}, {18, 0x22},
                                  {20, 0x0A}, {21, 0x01}, {22, 0x0A}, {23, 0x02}, {24, 0x0A}, {25, 0x03},
                                  {26, 0x0B}, {27, 0x01}, {28, 0x0B}, {29, 0x02}, {30, 0x0B}, {31, 0x03},
                                  {32, 0x31}, {36, 0x32}, {40, 0x33}, {44, 0x41}, {48, 0x42}, {52, 0x43},
                                  {56, 0x0C}, {57, 0x01}, {60, 0x0C}, {61, 0x03},
                                  {68, 0x61}, {72, 0x62},
                                  {118, 0x0D}, {119, 0x02},
                                  {128, 0x71}, {132, 0x72},
                                  {144, 0xA9}, {146, 0x2B}, {160, 0x5C}})}}});

    // 1200 = 04B0h, high byte first in bytes 8 and 9. The null prepare means the freshly connected
    // device is used as it is.
    cases.push_back({"SetMeasurementUnit(1200)", nullptr, [](CScanner& s) { s.SetMeasurementUnit(1200); },
                     {{{0x15, 0x10, 0x00, 0x00, 0x0C, 0x00}, Page(12, {{4, 0x03}, {5, 0x06}, {8, 0x04}, {9, 0xB0}})}}});

    // The item number stands in byte 5 in decimal and byte 8 asks for one byte. The write in the
    // next case uses the same block apart from the item, and adds the data byte.
    cases.push_back({"GetDfdCurrentDac reads item 80", nullptr, [](CScanner& s) { (void)s.GetDfdCurrentDac(); },
                     {{{0xFF, 0x00, 0x80, 0x00, 0x00, 80, 0x00, 0x00, 0x01, 0x00}, {}}}});
    cases.push_back({"SetDfdCurrentDac writes item 81", nullptr, [](CScanner& s) { s.SetDfdCurrentDac(0x5A); },
                     {{{0xFF, 0x00, 0x80, 0x00, 0x00, 81, 0x00, 0x00, 0x01, 0x00}, {0x5A}}}});

    // Byte 5 selects the unit, 0 for main and 1 for imprinter. The two 16-bit values follow as
    // four data bytes, each high byte first.
    cases.push_back({"SetRegistData, main unit", nullptr, [](CScanner& s) { s.SetRegistData(0, 0x0102, 0x0304); },
                     {{{0xFF, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}, {0x01, 0x02, 0x03, 0x04}}}});
    cases.push_back({"SetRegistData, imprinter", nullptr, [](CScanner& s) { s.SetRegistData(1, 0xFFFE, 0x0010); },
                     {{{0xFF, 0x00, 0x48, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00}, {0xFF, 0xFE, 0x00, 0x10}}}});

    // C5h is 1100 0101 in binary; without bit 7 it is 45h.
    cases.push_back({"SetCheckOutput sends the value without bit 7", nullptr, [](CScanner& s) { s.SetCheckOutput(0xC5); },
                     {{{0xFF, 0x00, 0xCC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, {0x45}}}});

    cases.push_back({"SendModeE9", nullptr, [](CScanner& s) { s.SendModeE9(); },
                     {{{0xE9, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x04, 0x00}, {0, 0, 0, 0}}}});

    // The 32-bit address fills bytes 2 to 5, high byte first, and byte 8 is the transfer length: 2
    // for a word, 4 for a long. Reads use 3Bh with the same layout and send no data.
    cases.push_back({"WriteMemoryWord", nullptr, [](CScanner& s) { s.WriteMemoryWord(0x00001234, 0xABCD); },
                     {{{0x3C, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x02, 0x00}, {0xAB, 0xCD}}}});
    cases.push_back({"WriteMemoryLong", nullptr, [](CScanner& s) { s.WriteMemoryLong(0x30000010, 0x01020304); },
                     {{{0x3C, 0x00, 0x30, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, 0x00}, {0x01, 0x02, 0x03, 0x04}}}});
    cases.push_back({"ReadMemoryWord", nullptr, [](CScanner& s) { (void)s.ReadMemoryWord(0x00000020); },
                     {{{0x3B, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x02, 0x00}, {}}}});
    cases.push_back({"ReadMemoryLong", nullptr, [](CScanner& s) { (void)s.ReadMemoryLong(0x30000100); },
                     {{{0x3B, 0x00, 0x30, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00}, {}}}});
    return cases;
}

TEST(ScannerCommandBytes, EachOperationSendsTheBlockAndPageOfTheCommandSet)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps settings and device pages from leaking into the next one.
        Rig rig;
        // Connecting comes before prepare because a connection loads default settings, which would
        // overwrite the fields a case sets.
        ASSERT_TRUE(rig.Connect());
        if (c.prepare)
            c.prepare(rig);
        // Taken after prepare, so the commands of the connection and of prepare itself are left
        // out of the comparison.
        const std::size_t before = rig.target.Count();
        // A refusal is recorded as a failure but does not end the case, so the blocks that were
        // sent are still compared.
        try {
            c.operation(*rig.scanner);
        } catch (const CCmdError& e) {
            ADD_FAILURE() << "the device refused it: " << e.GetMessageText();
        }
        // The clock belongs to the rig, which is destroyed at the end of this pass; the process
        // must not keep a pointer to it.
        platform::SetClock(nullptr);
        const std::vector<WireCommand> sent = rig.target.Sent();
        // Must stop the test on a mismatch, since the loop below indexes the sent commands by the
        // expected count.
        ASSERT_EQ(sent.size() - before, c.received.size());
        for (std::size_t i = 0; i < c.received.size(); ++i) {
            EXPECT_EQ(sent[before + i].cdb, c.received[i].cdb) << "command " << i;
            EXPECT_EQ(sent[before + i].dataOut, c.received[i].dataOut) << "command " << i;
        }
    }
}

// The values read back are those written, through the same fields.
TEST(ScannerCommandBytes, MemoryWordsAndLongsReadBackAsWritten)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    rig.scanner->WriteMemoryWord(0x00001234, 0xABCD);
    rig.scanner->WriteMemoryLong(0x30000010, 0x01020304);
    EXPECT_EQ(rig.scanner->ReadMemoryWord(0x00001234), 0xABCD);
    EXPECT_EQ(rig.scanner->ReadMemoryLong(0x30000010), 0x01020304u);
    // The word ABCDh was written at 1234h, so its low byte CDh sits at the higher address: memory
    // is high byte first.
    EXPECT_EQ(rig.scanner->ReadMemoryByte(0x00001235), 0xCD);
    // Item 81 is written and item 80 read back.
    rig.scanner->SetDfdCurrentDac(0x5A);
    EXPECT_EQ(rig.scanner->GetDfdCurrentDac(), 0x5A);
}

} // namespace
