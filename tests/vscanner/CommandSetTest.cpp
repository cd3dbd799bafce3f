// Every command the tool sends, with the answer it relies on.
#include "ScannerHarness.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace vscanner::test {
namespace {

// One command of the table. Rows are filled in by position, so the order of these fields is part
// of every row: in is the room offered for the reply, expectLength the number of bytes that must
// arrive, and both are 0 for commands that return no data.
struct Case {
    const char* what;
    Bytes cdb;
    Bytes out;
    std::size_t in;
    std::size_t expectLength;                     // data-in bytes on success
    std::function<void(const Bytes&)> check;      // extra checks of the data, may be empty
};

Bytes Filled(std::size_t n, std::uint8_t v = 0) { return Bytes(n, v); }

Bytes Window(std::uint8_t id)
{
    // A header of 8 bytes and one descriptor of 44 (0x2C in byte 7) make 52 bytes, the 0x34 that
    // the SET WINDOW commands announce. Values are big-endian, so 0x01 0x2C reads 300.
    Bytes w(52, 0);
    w[7] = 0x2C;
    w[8] = id;
    w[10] = 0x01;  // 300 dpi
    w[11] = 0x2C;
    w[12] = 0x01;
    w[13] = 0x2C;
    w[18] = 0xFF;  // top is signed: -118 lines in 1/1200 inch
    // 0xFFFFFE28 is -472 as a signed 32-bit value: 118 lines at 300 dpi, four units of 1/1200 inch
    // each.
    w[19] = 0xFF;
    w[20] = 0xFE;
    w[21] = 0x28;
    w[33] = 5;
    w[34] = 8;
    w[37] = 0x10;
    w[50] = 0x08;
    return w;
}

Bytes ModePage32()
{
    // Four header bytes, two bytes of page code and length, and the 14 (0x0E) bytes that length
    // announces add up to 20. Byte 10 is the one whose bit 0x40 the device raises as its own flag
    // in a later test; here that bit is clear.
    Bytes p(20, 0);
    p[4] = 0x32;
    p[5] = 0x0E;
    p[6] = 2;
    p[7] = 1;
    p[10] = 0x20;
    return p;
}

std::uint32_t Long(const Bytes& b, std::size_t at)
{
    // Reads four bytes, highest first, so b must hold at least at + 4 bytes. Each shifted byte is
    // widened to 32 bits unsigned first; as an int, a top byte of 0x80 or more would run into the
    // sign bit. Bytes 00 00 15 F0 give 5616.
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(VirtualScannerCommandSet, AnswersEveryCommandTheToolSends)
{
    using H = ScannerHarness;
    // All rows run on one device, so their order matters. Initial values are read before the row
    // that overwrites them, as with the service user page and the double-feed data; page 32h is
    // defined before it is read back and compared; the shading status is asked for right after
    // shading starts, while the busy bit is still set. The sensor level is likewise checked before
    // monitor mode is switched on.
    const Case cases[] = {
        {"TEST UNIT READY", Cdb6({0x00, 0, 0, 0, 0, 0}), {}, 0, 0, {}},
        {"INQUIRY 36", Cdb6({0x12, 0, 0, 0, 0x24, 0}), {}, 36, 36,
         [](const Bytes& d) { EXPECT_EQ(std::string(d.begin() + 32, d.end()), "0.13"); }},
        {"INQUIRY 48 at start-up", Cdb6({0x12, 0, 0, 0, 0x30, 0}), {}, 48, 48, {}},
        {"INQUIRY page F0h, 30", Cdb6({0x12, 0x01, 0xF0, 0, 0x1E, 0}), {}, 30, 30,
         [](const Bytes& d) { EXPECT_EQ(Long(d, 20), 5616u); }},
        {"INQUIRY page F0h, 48 (wizard)", Cdb6({0x12, 0x01, 0xF0, 0, 0x30, 0}), {}, 48, 48, {}},
        {"MODE SELECT unit 1200", Cdb6({0x15, 0x10, 0, 0, 0x0C, 0}), Bytes{0, 0, 0, 0, 3, 6, 0, 0, 0x04, 0xB0, 0, 0}, 0, 0, {}},
        {"diagnostic results", Cdb6({0x1C, 0, 0, 0, 8, 0}), {}, 8, 8,
         [](const Bytes& d) { EXPECT_EQ(Long(d, 4), 0u); }},
        {"SET WINDOW front", H::Cdb10(0x24, 0, 0x34), Window(0), 0, 0, {}},
        {"SET WINDOW back", H::Cdb10(0x24, 0, 0x34), Window(1), 0, 0, {}},
        {"SCAN dark measurement", Cdb6({0x1B, 0, 0, 0, 2, 0}), Bytes{0xFF, 0xFF}, 0, 0, {}},
        {"READ end-of-page status", H::Typed(0x28, 0x80, 0, 16), {}, 16, 16, {}},
        {"READ event records: none pending", H::Typed(0x28, 0x84, 0, 8), {}, 8, 8,
         [](const Bytes& d) { EXPECT_EQ(d, Bytes(8, 0)); }},
        {"READ service page", H::Typed(0x28, 0x8C, 0, 128), {}, 128, 128,
         [](const Bytes& d) { EXPECT_EQ(std::string(d.begin() + 108, d.begin() + 117), "VS0000001"); }},
        {"READ service user page", H::Typed(0x28, 0x8C, 1, 128), {}, 128, 128,
         [](const Bytes& d) {
             EXPECT_EQ(Long(d, 16), 355600u);
             EXPECT_EQ((d[44] << 8) | d[45], 0x8000);
         }},
        {"READ double-feed status", H::Typed(0x28, 0x99, 0, 16), {}, 16, 16,
         [](const Bytes& d) { EXPECT_EQ((d[7] << 8) | d[8], 107); }},
        {"READ paper eject state", H::Typed(0x28, 0xA1, 0, 1), {}, 1, 1, [](const Bytes& d) { EXPECT_EQ(d[0] & 1, 1); }},
        {"SEND blink power LED", H::Typed(0x2A, 0x84, 0, 8), Bytes{0, 0, 2, 0, 0, 0, 0, 0}, 0, 0, {}},
        {"SEND service user page", H::Typed(0x2A, 0x8C, 1, 128), Filled(128, 0x11), 0, 0, {}},
        {"READ flash", H::Cdb10(0x2E, 0x10060000, 1024), {}, 1024, 1024, {}},
        {"OBJECT POSITION clear path", H::Cdb10(0x31, 0, 0), {}, 0, 0, {}},
        {"READ MEMORY 256", H::Cdb10(0x3B, 0x10000000, 256), {}, 256, 256, {}},
        {"READ MEMORY of zero bytes", H::Cdb10(0x3B, 0x30000000, 0), {}, 0, 0, {}},
        {"WRITE MEMORY EraseEEPROM byte", H::Cdb10(0x3C, 0x30018DE8, 1), Bytes{0xFF}, 0, 0, {}},
        {"START SHADING", Cdb6({0xC2, 0, 0, 0, 0, 0}), {}, 0, 0, {}},
        {"READ SHADING STATUS", Cdb6({0xC5, 0, 0, 0, 8, 0}), {}, 8, 8,
         [](const Bytes& d) { EXPECT_EQ(Long(d, 0) & 0x02000000u, 0x02000000u); }},
        {"DEFINE scan-mode page 32h", Cdb6({0xD6, 0x10, 0, 0, 20, 0}), ModePage32(), 0, 0, {}},
        {"READ scan-mode page 32h", Cdb6({0xD5, 0x10, 0x32, 0, 0x14, 0}), {}, 20, 20,
         [](const Bytes& d) { EXPECT_EQ(d, ModePage32()); }},
        {"READ adjustment data", H::Typed(0xE0, 0, 3, 40), {}, 40, 40, {}},
        {"WRITE adjustment data", H::Typed(0xE1, 0, 3, 40), Filled(40, 1), 0, 0, {}},
        {"SEND mode E9", H::Typed(0xE9, 0, 3, 4), Filled(4), 0, 0, {}},
        {"FFh 10h front-end registers", H::Vendor(0x10, 0, 32), {}, 32, 32, {}},
        {"FFh 1Eh light adjustment page", H::Vendor(0x1E, 0, 176), {}, 176, 176, {}},
        {"FFh 1Fh light adjustment page", H::Vendor(0x1F, 0, 176), Filled(176, 3), 0, 0, {}},
        {"FFh 20h double-feed data", H::Vendor(0x20, 0, 64), {}, 64, 64,
         [](const Bytes& d) { EXPECT_EQ((d[2] << 8) | d[3], 16050); }},
        {"FFh 21h double-feed data", H::Vendor(0x21, 0, 64), Filled(64), 0, 0, {}},
        {"FFh 29h ultrasonic block", H::Vendor(0x29, 0, 128), {}, 128, 128,
         [](const Bytes& d) {
             // Bounds instead of fixed values: 128 plus or minus 10 for byte 7, at most 20 for
             // byte 8.
             EXPECT_GE(d[7], 118);
             EXPECT_LE(d[7], 138);
             EXPECT_LE(d[8], 20);
         }},
        {"FFh 43h factory scale", H::Vendor(0x43, 0, 2), {}, 2, 2, [](const Bytes& d) { EXPECT_EQ(d, (Bytes{0x80, 0})); }},
        {"FFh 44h factory scale", H::Vendor(0x44, 0, 2), Bytes{0x80, 0x10}, 0, 0, {}},
        {"FFh 47h registration, main", H::Vendor(0x47, 0, 4), {}, 4, 4, {}},
        {"FFh 48h registration, imprinter", H::Vendor(0x48, 1, 4), Bytes{0, 100, 0xFF, 0x9C}, 0, 0, {}},
        {"FFh 4Dh feed sensor reference", H::Vendor(0x4D, 0, 2), {}, 2, 2, {}},
        {"FFh 4Eh feed sensor reference", H::Vendor(0x4E, 0, 2), Bytes{0x07, 0xD0}, 0, 0, {}},
        {"FFh 4Fh feed sensor value", H::Vendor(0x4F, 0, 2), {}, 2, 2,
         [](const Bytes& d) { EXPECT_GE((d[0] << 8) | d[1], 1900); }},
        {"FFh 50h main motor run", H::Vendor(0x50, 0, 3), Bytes{0x02, 0x58, 0x01}, 0, 0, {}},
        {"FFh 50h main motor stop", H::Vendor(0x50, 0, 3), Bytes{0, 0, 0}, 0, 0, {}},
        {"FFh 52h paper status, 4 bytes", H::Vendor(0x52, 0, 4), {}, 4, 4, [](const Bytes& d) { EXPECT_EQ(Long(d, 0), 0u); }},
        {"FFh 53h LED lighting", H::Vendor(0x53, 0, 5), Bytes{0x70, 0, 1, 0, 0}, 0, 0, {}},
        {"FFh 55h sensor status", H::Vendor(0x55, 0, 16), {}, 16, 16, [](const Bytes& d) { EXPECT_LT(d[3], 80); }},
        {"FFh 5Eh pickup motor, 3 bytes", H::Vendor(0x5E, 0, 3), Bytes{0x01, 0x2C, 0}, 0, 0, {}},
        {"FFh 5Eh jog motor, 8 bytes", H::Vendor(0x5E, 0, 8), Bytes{0x12, 0, 0, 0, 0, 0, 0, 1}, 0, 0, {}},
        {"FFh 5Fh output byte, 1 byte", H::Vendor(0x5F, 0, 1), Bytes{0x04}, 0, 0, {}},
        {"FFh 5Fh flatbed stop, 3 bytes", H::Vendor(0x5F, 0, 3), Bytes{0, 0, 0}, 0, 0, {}},
        {"FFh 80h config item read", H::Vendor(0x80, 158, 2), {}, 2, 2, {}},
        {"FFh 80h config item write", H::Vendor(0x80, 168, 2), Bytes{0, 55}, 0, 0, {}},
        {"FFh 80h DFD current DAC", H::Vendor(0x80, 80, 1), {}, 1, 1, {}},
        {"FFh 80h waveform", H::Vendor(0x80, 0xFF, 1024), {}, 1024, 1024, {}},
        {"FFh C9h monitor mode", H::Vendor(0xC9, 0, 1), Bytes{1}, 0, 0, {}},
        {"FFh CCh check output", H::Vendor(0xCC, 0, 1), Bytes{0x85}, 0, 0, {}},
        {"FFh CFh module 0", H::Vendor(0xCF, 0, 24), {}, 24, 24,
         [](const Bytes& d) { EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "MAIN"); }},
        {"FFh D6h check input", H::Vendor(0xD6, 0, 10), {}, 10, 10, {}},
        {"FFh FAh", H::Vendor(0xFA, 0, 0), {}, 0, 0, {}},
        {"FFh FCh clear counters", H::Vendor(0xFC, 0, 0), {}, 0, 0, {}},
    };
    ScannerHarness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = h.Run(c.cdb, c.out, c.in);
        // Stops at the first refusal, since later rows build on earlier ones. The text gives sense
        // key, additional code and qualifier in decimal, so an unknown opcode (5, 20h, 0) prints
        // as 5/32/0.
        ASSERT_EQ(r.status, ScsiStatus::Good) << "sense " << int(r.sense[2] & 15) << "/" << int(r.sense[12]) << "/"
                                               << int(r.sense[13]);
        EXPECT_EQ(r.dataIn.size(), c.expectLength);
        // Calling an empty std::function throws, and the checks index the data at fixed offsets,
        // so they run only when one is given and the full length came.
        if (c.check && r.dataIn.size() == c.expectLength) {
            c.check(r.dataIn);
        }
    }
}

// The device keeps the output byte as it came, bit 7 included: masking is the sender's task,
// and a device that masked would hide a sender that does not.
TEST(VirtualScannerCommandSet, CheckOutputIsStoredAsReceived)
{
    using H = ScannerHarness;
    ScannerHarness h;
    // 0xC5 and 0x45 differ in bit 7 alone, so a device that dropped it would fail on the first.
    // 0x80 comes last to show that a write replaces the old byte: bits kept from 0x45 would give
    // 0xC5.
    for (std::uint8_t value : {std::uint8_t{0xC5}, std::uint8_t{0x45}, std::uint8_t{0x80}}) {
        SCOPED_TRACE(int(value));
        ASSERT_EQ(h.Run(H::Vendor(0xCC, 0, 1), Bytes{value}).status, ScsiStatus::Good);
        const auto r = h.Run(H::Vendor(0xD6, 0, 10), {}, 10);
        ASSERT_EQ(r.status, ScsiStatus::Good);
        ASSERT_EQ(r.dataIn.size(), 10u);
        EXPECT_EQ(r.dataIn[4], value);
    }
}

TEST(VirtualScannerCommandSet, WrittenValuesReadBack)
{
    ScannerHarness h;
    struct RoundTrip {
        const char* what;
        Bytes write;
        Bytes writeData;
        Bytes read;
        std::size_t readLength;
    };
    // Multiples of 7 cut to a byte: entry 37 is 259 and becomes 3. The 40 values all differ, so a
    // swapped or shifted byte is noticed.
    Bytes adjust(40);
    for (std::size_t i = 0; i < adjust.size(); ++i) {
        adjust[i] = static_cast<std::uint8_t>(i * 7);
    }
    Bytes light(176);
    for (std::size_t i = 0; i < light.size(); ++i) {
        light[i] = static_cast<std::uint8_t>(200 - i);
    }
    Bytes dfd(64, 0);
    dfd[2] = 0x3E;
    dfd[3] = 0xB2;
    dfd[6] = 0;
    dfd[7] = 90;
    using H = ScannerHarness;
    // Reading and writing use different commands or item numbers. Config items are written ten
    // above the number they are read at, 168 for 158 and 177 for 167; the current DAC is written
    // one above, 81 for 80.
    const RoundTrip trips[] = {
        {"adjustment page", H::Typed(0xE1, 0, 3, 40), adjust, H::Typed(0xE0, 0, 3, 40), 40},
        {"light adjustment page", H::Vendor(0x1F, 0, 176), light, H::Vendor(0x1E, 0, 176), 176},
        {"double-feed data", H::Vendor(0x21, 0, 64), dfd, H::Vendor(0x20, 0, 64), 64},
        {"factory scale", H::Vendor(0x44, 0, 2), Bytes{0x7C, 0x28}, H::Vendor(0x43, 0, 2), 2},
        {"registration main", H::Vendor(0x48, 0, 4), Bytes{0xFF, 0xF6, 0x00, 0x0C}, H::Vendor(0x47, 0, 4), 4},
        {"registration imprinter", H::Vendor(0x48, 1, 4), Bytes{0, 1, 0, 2}, H::Vendor(0x47, 1, 4), 4},
        {"feed sensor reference", H::Vendor(0x4E, 0, 2), Bytes{0x09, 0x60}, H::Vendor(0x4D, 0, 2), 2},
        {"config item 168 -> 158", H::Vendor(0x80, 168, 2), Bytes{0x01, 0x02}, H::Vendor(0x80, 158, 2), 2},
        {"config item 177 -> 167", H::Vendor(0x80, 177, 2), Bytes{0x03, 0x04}, H::Vendor(0x80, 167, 2), 2},
        {"DFD current DAC 81 -> 80", H::Vendor(0x80, 81, 1), Bytes{0x5A}, H::Vendor(0x80, 80, 1), 1},
    };
    for (const auto& t : trips) {
        SCOPED_TRACE(t.what);
        ASSERT_EQ(h.Run(t.write, t.writeData).status, ScsiStatus::Good);
        const auto r = h.Run(t.read, {}, t.readLength);
        ASSERT_EQ(r.status, ScsiStatus::Good);
        EXPECT_EQ(r.dataIn, t.writeData);
    }
    // The registration values of the two units are kept apart.
    EXPECT_EQ(h.Run(H::Vendor(0x47, 0, 4), {}, 4).dataIn, (Bytes{0xFF, 0xF6, 0x00, 0x0C}));
}

TEST(VirtualScannerCommandSet, DeviceEffectsOfSwitches)
{
    ScannerHarness h;
    using H = ScannerHarness;
    ASSERT_EQ(h.Run(H::Vendor(0x53, 0, 5), Bytes{0x45, 0, 1, 0, 0}).status, ScsiStatus::Good);
    EXPECT_EQ(h.scanner->LedBits(), 0x45);
    // Byte 2 decides: 2 starts the blinking, and eight zero bytes stop it.
    ASSERT_EQ(h.Run(H::Typed(0x2A, 0x84, 0, 8), Bytes{0, 0, 2, 0, 0, 0, 0, 0}).status, ScsiStatus::Good);
    EXPECT_TRUE(h.scanner->PowerLedBlinking());
    ASSERT_EQ(h.Run(H::Typed(0x2A, 0x84, 0, 8), Bytes(8, 0)).status, ScsiStatus::Good);
    EXPECT_FALSE(h.scanner->PowerLedBlinking());

    // Shading busy clears after its time on the clock.
    ASSERT_EQ(h.Run(Cdb6({0xC2, 0, 0, 0, 0, 0})).status, ScsiStatus::Good);
    // 0x02 in the first byte is the same busy bit as 0x02000000 in the four-byte value of the
    // command table.
    EXPECT_EQ(h.Run(Cdb6({0xC5, 0, 0, 0, 8, 0}), {}, 8).dataIn[0], 0x02);
    // Moves the harness clock on by a second, enough for shading to end, without a real wait.
    h.clock->Advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(h.Run(Cdb6({0xC5, 0, 0, 0, 8, 0}), {}, 8).dataIn[0], 0x00);

    // The device-side flag of page 32h shows in D5h until the host writes the page back.
    h.scanner->SetScanModeDeviceFlag(true);
    auto page = h.Run(Cdb6({0xD5, 0x10, 0x32, 0, 0x14, 0}), {}, 20).dataIn;
    ASSERT_EQ(page.size(), 20u);
    EXPECT_EQ(page[10] & 0x40, 0x40);
    // Clears bit 6 and keeps the rest. The operator ~ yields an int, 0xFFFFFFBF, so the cast
    // brings it back to the byte 0xBF before the page is sent back whole.
    page[10] &= static_cast<std::uint8_t>(~0x40);
    ASSERT_EQ(h.Run(Cdb6({0xD6, 0x10, 0, 0, 20, 0}), page).status, ScsiStatus::Good);
    EXPECT_EQ(h.Run(Cdb6({0xD5, 0x10, 0x32, 0, 0x14, 0}), {}, 20).dataIn[10] & 0x40, 0);

    // Monitor mode shows the raw receiver level on sensor byte 3 instead of the average.
    const auto averaged = h.Vend(0x55, 16).dataIn;
    ASSERT_EQ(h.Vend(0xC9, 1, Bytes{1}).status, ScsiStatus::Good);
    const auto raw = h.Vend(0x55, 16).dataIn;
    ASSERT_EQ(raw.size(), 16u);
    // The bytes are compared as int, so the difference may be negative before abs. A gap of 40 or
    // more shows the raw level; after switching back, a difference of up to 2 is allowed.
    EXPECT_GE(std::abs(int(raw[3]) - int(averaged[3])), 40);
    ASSERT_EQ(h.Vend(0xC9, 1, Bytes{0}).status, ScsiStatus::Good);
    EXPECT_LE(std::abs(int(h.Vend(0x55, 16).dataIn[3]) - int(averaged[3])), 2);

    // Clearing the counters zeroes the eleven counter fields.
    ASSERT_EQ(h.Run(H::Vendor(0xFC, 0, 0)).status, ScsiStatus::Good);
    const auto svc = h.scanner->ServicePage(0);
    // Each offset starts a field of four bytes, so 28 covers bytes 28 to 31.
    for (std::size_t off : {4, 28, 32, 36, 40, 68, 72, 76, 80, 84, 88}) {
        EXPECT_EQ(Long(svc, off), 0u) << off;
    }
}

TEST(VirtualScannerCommandSet, DetectionLevelByteFollowsRevision)
{
    // 0.12 and 0.13 lie on either side of the change: for the older two the level is at bytes 3
    // and 4, for the newer two at 7 and 8.
    const std::pair<const char*, std::size_t> cases[] = {{"0.07", 3}, {"0.12", 3}, {"0.13", 7}, {"0.14", 7}};
    for (const auto& [revision, at] : cases) {
        SCOPED_TRACE(revision);
        ScannerConfig cfg;
        cfg.mainRevision = revision;
        // The revision is part of the configuration given at construction, so each case needs its
        // own device.
        ScannerHarness h(cfg);
        const auto r = h.Run(ScannerHarness::Typed(0x28, 0x99, 0, 16), {}, 16);
        ASSERT_EQ(r.dataIn.size(), 16u);
        EXPECT_EQ((r.dataIn[at] << 8) | r.dataIn[at + 1], 107);
        const std::size_t other = at == 3 ? 7 : 3;
        // The unused place must read 0, so that a tool looking there for the wrong revision finds
        // no level at all.
        EXPECT_EQ((r.dataIn[other] << 8) | r.dataIn[other + 1], 0);
    }
}

TEST(VirtualScannerCommandSet, RejectsWhatItDoesNotKnow)
{
    using H = ScannerHarness;
    struct Bad {
        const char* what;
        Bytes cdb;
        Bytes out;
        std::size_t in;
        SenseCode expect;
    };
    // The sense code has to name the reason, so a refusal on other grounds fails too. Lengths
    // decide several rows: 5Eh is accepted with 3 or 8 bytes but not 5, and a service page write
    // that announces 128 bytes but brings 100 is a parameter length error. The SET WINDOW row
    // keeps bytes 33, 34 and 37 of the window accepted above and sets the id to 2 instead of 0 or
    // 1.
    const Bad cases[] = {
        {"unknown opcode", Cdb6({0x0A, 0, 0, 0, 0, 0}), {}, 0, sense::kInvalidOpcode},
        {"unknown vendor function", H::Vendor(0x77, 0, 0), {}, 0, sense::kInvalidCdbField},
        {"unknown READ data type", H::Typed(0x28, 0x55, 0, 8), {}, 8, sense::kInvalidCdbField},
        {"service page qualifier 2", H::Typed(0x28, 0x8C, 2, 128), {}, 128, sense::kInvalidCdbField},
        {"INQUIRY of another VPD page", Cdb6({0x12, 0x01, 0x80, 0, 0x20, 0}), {}, 32, sense::kInvalidCdbField},
        {"config item unknown", H::Vendor(0x80, 200, 2), {}, 2, sense::kInvalidCdbField},
        {"config item write without its data", H::Vendor(0x80, 168, 2), {}, 2, sense::kParameterListLength},
        {"5Eh of 5 bytes", H::Vendor(0x5E, 0, 5), Bytes(5, 0), 0, sense::kInvalidCdbField},
        {"SET WINDOW id 2", H::Cdb10(0x24, 0, 0x34), [] { Bytes w(52, 0); w[8] = 2; w[33] = 5; w[34] = 8; w[37] = 0x10; return w; }(), 0,
         sense::kInvalidParameterField},
        {"data-out shorter than announced", H::Typed(0x2A, 0x8C, 0, 128), Bytes(100, 0), 0, sense::kParameterListLength},
        {"image READ before SCAN", H::Typed(0x28, 0x00, 0, 0x100000), {}, 0x100000, sense::kCommandSequence},
        {"flash erase in main firmware", H::Cdb10(0x2C, 0x10080000, 0), {}, 0, sense::kCommandSequence},
        {"flash write in main firmware", H::Cdb10(0x2D, 0x10080000, 4), Bytes(4, 0), 0, sense::kCommandSequence},
        {"object position type 3", H::Cdb10(0x31, 0, 0, 3), {}, 0, sense::kInvalidCdbField},
        {"page scan of an undefined window", Cdb6({0x1B, 0, 0, 0, 1, 0}), Bytes{0}, 0, sense::kInvalidParameterField},
    };
    // A fresh device, because two rows depend on nothing having gone before: the image READ must
    // find no scan started, and the page scan must find no window defined. The SET WINDOW of id 2
    // is refused, so it defines none.
    ScannerHarness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = h.Run(c.cdb, c.out, c.in);
        ASSERT_EQ(r.status, ScsiStatus::CheckCondition);
        EXPECT_EQ(ScannerHarness::SenseOf(r), c.expect);
    }
}

} // namespace
} // namespace vscanner::test
