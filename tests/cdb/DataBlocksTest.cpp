/*
 * Checks the helpers that decode blocks read from the scanner and those that build blocks to send
 * to it, with hand-made buffers and no device. Decoders are fed bytes at the offsets they read,
 * often with the surrounding bytes set so that a wrong offset or mask shows. Blocks returned by
 * builders are compared whole, so a stray byte fails as well. Numbers of more than one byte are
 * stored high byte first in both directions. The tests share two small buffer factories but no
 * state, so their order does not matter.
 */
#include "cdb/DeviceData.h"
#include "cdb/IdentityData.h"
#include "cdb/MechanismData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::uint8_t>;

// The vector made from a brace list ends with the calling expression, so the returned buffer must
// own a copy of the bytes.
CMsgBuffer Buf(const V& bytes)
{
    return CMsgBuffer(bytes.data(), bytes.size());
}

// Lays out a 36-byte Inquiry answer with the vendor at 8, the product at 16, the revision at 32
// and zeros in the first eight bytes. The arguments must be padded to 8, 16 and 4 characters,
// because fixed widths are copied and a shorter string would be read past its end.
CMsgBuffer InquiryOf(const char* vendor8, const char* product16, const char* revision4)
{
    CMsgBuffer b(36);
    std::memcpy(b.GetData() + 8, vendor8, 8);
    std::memcpy(b.GetData() + 16, product16, 16);
    std::memcpy(b.GetData() + 32, revision4, 4);
    return b;
}

TEST(IdentityData, Inquiry)
{
    struct Case {
        const char* product;
        const char* revision;
        std::string model;
        bool boot;
    };
    // The text keeps the padding of all three fields, while the model is cut first and trimmed
    // second: " QF-M85 Scanner " gives the eight characters " QF-M85 " and then "QF-M85". A
    // product of spaces leaves an empty model.
    const std::vector<Case> cases = {
        {"QF-7410A        ", "0.13", "QF-7410A", false},
        {"QF-M845         ", "0.07", "QF-M845", false},
        {" QF-M85 Scanner ", "B0.1", "QF-M85", true}, // only the first eight product characters
        {"                ", "1.00", "", false},
    };
    for (const Case& c : cases) {
        const auto id = identity::ParseInquiry(InquiryOf("NORVANE ", c.product, c.revision));
        EXPECT_EQ(id.text, std::string("NORVANE ") + c.product + c.revision);
        EXPECT_EQ(id.model, c.model);
        EXPECT_EQ(id.revision, c.revision);
        EXPECT_EQ(identity::IsBootRevision(id.revision), c.boot) << c.revision;
    }
}

TEST(IdentityData, ShortInquiryLeavesOutWhatWasNotSent)
{
    CMsgBuffer b = InquiryOf("NORVANE ", "QF-7010A        ", "0.10");
    // Twenty bytes hold the whole vendor field and four product characters, so the text is 8 + 4 =
    // 12 characters long. The revision is missing and must come back empty, not as bytes from
    // beyond the size.
    b.SetSize(20);
    const auto id = identity::ParseInquiry(b);
    EXPECT_EQ(id.text, "NORVANE QF-7");
    EXPECT_EQ(id.model, "QF-7");
    EXPECT_EQ(id.revision, "");
    EXPECT_FALSE(identity::IsBootRevision(id.revision));
}

TEST(IdentityData, VitalProductData)
{
    CMsgBuffer p(30);
    p.SetWord(5, 600);
    p.SetWord(7, 1200);
    p.SetLong(20, 5616);
    p.SetLong(24, 0x00123456);
    p.SetByte(29, 0xA5);
    const auto v = identity::ParseVitalProductData(p);
    EXPECT_EQ(v.baseXResolution, 600);
    EXPECT_EQ(v.baseYResolution, 1200);
    EXPECT_EQ(v.maxWidth, 5616u);
    EXPECT_EQ(v.maxLength, 0x00123456u);
    EXPECT_EQ(v.deviceCaps, 0xA5);

    // One byte short, so the field at 29 no longer fits. The width at 20 to 23 is still there but
    // reads 0: the parser drops the whole page rather than return part of it.
    p.SetSize(29);
    EXPECT_EQ(identity::ParseVitalProductData(p).maxWidth, 0u);
}

TEST(IdentityData, FirmwareInfo)
{
    CMsgBuffer b(24);
    // A block of zeros has the right size but carries no module, and has to be reported as such.
    EXPECT_FALSE(identity::ParseFirmwareInfo(b).valid);
    // The zero padding is written out so that the literals fill the field widths, 13 + 3 = 16 here
    // and 6 + 2 = 8 for the version.
    std::memcpy(b.GetData(), "MAIN FIRMWARE\0\0\0", 16);
    std::memcpy(b.GetData() + 16, "V1.02A\0\0", 8);
    auto m = identity::ParseFirmwareInfo(b);
    EXPECT_TRUE(m.valid);
    EXPECT_EQ(m.name, "MAIN FIRMWARE");
    EXPECT_EQ(m.version, "V1.02A");

    std::memcpy(b.GetData() + 16, "12345678", 8); // full-width version, no terminator
    // The block ends right after the version, so the search for a zero has to stop at the field
    // width.
    EXPECT_EQ(identity::ParseFirmwareInfo(b).version, "12345678");
}

TEST(IdentityData, MeasurementUnitPage)
{
    // The argument lands in bytes 8 and 9: 04h × 256 + B0h = 1024 + 176 = 1200.
    EXPECT_EQ(identity::MeasurementUnitPage(1200).Bytes(), (V{0, 0, 0, 0, 0x03, 0x06, 0, 0, 0x04, 0xB0, 0, 0}));
}

TEST(DeviceData, ScanWindowIds)
{
    struct Case {
        bool duplex;
        std::uint32_t mode;
        V ids;
    };
    // The ids do not follow one simple rule such as the low byte of the mode: 509 is 1FDh and
    // gives FDh, but 511 is 1FFh and gives FEh, and 253 gives FEh too. Duplex sets the number of
    // ids. In these rows the two differ for modes 0 and 256, where they are 0 and 1; for the other
    // modes the same id is repeated.
    const std::vector<Case> cases = {
        {false, 0, {0}},       {true, 0, {0, 1}},        {true, 256, {0, 1}},   {true, 509, {0xFD, 0xFD}},
        {true, 510, {0xFE, 0xFE}}, {false, 511, {0xFE}}, {true, 253, {0xFE, 0xFE}}, {true, 254, {0xFE, 0xFE}},
        {true, 255, {0xFF, 0xFF}}, {false, 7, {7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devdata::ScanWindowIds(c.duplex, c.mode).Bytes(), c.ids) << c.duplex << " " << c.mode;
}

TEST(DeviceData, EventAndControlRecords)
{
    EXPECT_TRUE(devdata::IsEmptyEventRecord(CMsgBuffer(8)));
    // A single bit in the last byte is enough to make the record count, so all eight bytes have to
    // be looked at.
    EXPECT_FALSE(devdata::IsEmptyEventRecord(Buf({0, 0, 0, 0, 0, 0, 0, 1})));
    EXPECT_EQ(devdata::ControlRecord(true).Bytes(), (V{0, 0, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(devdata::ControlRecord(false).Bytes(), V(8, 0));
}

TEST(DeviceData, StatusBlocks)
{
    // The nines fill bytes that must not enter the code; it comes from the end of the block, 0Eh
    // 20h.
    EXPECT_EQ(devdata::DiagnosticCode(Buf({9, 9, 9, 9, 0, 0, 0x0E, 0x20})), 0x0E20u);

    // Holds two candidate levels, 0x0102 in bytes 3 and 4 and 0x0304 in bytes 7 and 8, so the
    // result tells which place was read.
    const CMsgBuffer dfd = Buf({0, 0, 0, 0x01, 0x02, 0, 0, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* revision;
        std::uint16_t level;
    };
    // Revision 0.13 is the first in these cases to use the later place. B0.1 falls on that side
    // and an empty revision on the other, just as a plain text comparison with "0.13" would order
    // them.
    for (const Case& c : {Case{"0.12", 0x0102}, Case{"0.09", 0x0102}, Case{"0.13", 0x0304}, Case{"0.20", 0x0304},
                          Case{"B0.1", 0x0304}, Case{"", 0x0102}})
        EXPECT_EQ(devdata::DfdLevel(dfd, c.revision), c.level) << c.revision;

    EXPECT_TRUE(devdata::IsPaperEjecting(Buf({0x01})));
    // FEh sets each bit except bit 0, which proves that the others are ignored. FDFFFFFFh does the
    // same for bit 25 of the shading status.
    EXPECT_FALSE(devdata::IsPaperEjecting(Buf({0xFE})));
    EXPECT_TRUE(devdata::IsShadingBusy(0x02000000));
    EXPECT_FALSE(devdata::IsShadingBusy(0xFDFFFFFF));
}

TEST(DeviceData, PaperStatusAndCheckInput)
{
    struct Case {
        std::uint32_t word;
        bool doc, cover, transport;
    };
    // Cover and transport can each be raised by either of two bits, 04000000h or 00000004h and
    // 02000000h or 00000100h. The rows set one bit at a time, so a mask that leaks into another
    // flag shows.
    for (const Case& c : {Case{0, false, false, false}, Case{0x01000000, true, false, false},
                          Case{0x04000000, false, true, false}, Case{0x00000004, false, true, false},
                          Case{0x02000000, false, false, true}, Case{0x00000100, false, false, true}}) {
        const auto s = devdata::DecodePaperStatus(c.word);
        EXPECT_EQ(s.documentPresent, c.doc) << std::hex << c.word;
        EXPECT_EQ(s.coverOpen, c.cover) << std::hex << c.word;
        EXPECT_EQ(s.paperInTransport, c.transport) << std::hex << c.word;
    }

    CMsgBuffer in(10);
    // A block of zeros is not neutral: the second flag is true while its bit is clear, the
    // opposite sense to the first. Setting the two bits below turns both results over.
    auto r = devdata::DecodeCheckInput(in);
    EXPECT_FALSE(r.notDetected);
    EXPECT_TRUE(r.second);
    in.SetByte(3, 0x20);
    in.SetByte(2, 0x80);
    r = devdata::DecodeCheckInput(in);
    EXPECT_TRUE(r.notDetected);
    EXPECT_FALSE(r.second);
}

TEST(DeviceData, DfdAndRegistrationData)
{
    CMsgBuffer d(64);
    devdata::SetDfdValues(d, 0x0102, 0x0304, 0x0506, 0x0708);
    // The values go in as consecutive words in argument order, and the ninth byte shows that
    // nothing is written after them. GetDfdValues returns the middle two, the second and third
    // arguments, and GetDfdValue3 the fourth.
    EXPECT_EQ(V(d.Bytes().begin(), d.Bytes().begin() + 9), (V{1, 2, 3, 4, 5, 6, 7, 8, 0}));
    EXPECT_EQ(devdata::GetDfdValues(d), std::make_pair(std::uint16_t{0x0304}, std::uint16_t{0x0506}));
    EXPECT_EQ(devdata::GetDfdValue3(d), 0x0708);

    EXPECT_EQ(devdata::RegistData(0x0102, 0xFFFE).Bytes(), (V{1, 2, 0xFF, 0xFE}));
    EXPECT_EQ(devdata::ParseRegistData(Buf({1, 2, 0xFF, 0xFE})),
              std::make_pair(std::uint16_t{0x0102}, std::uint16_t{0xFFFE}));
    // The numbers are printed in reverse argument order, so 10 and 20 read "20 - 10".
    EXPECT_EQ(devdata::RegistLogText(0, 10, 20), "Set Resist Data = 20 - 10\n");
    EXPECT_EQ(devdata::RegistLogText(1, 10, 20), "Set Imprinter Resist Data = 20 - 10\n");
}

TEST(MechanismData, WireBytes)
{
    struct Case {
        const char* name;
        CMsgBuffer data;
        V expected;
    };
    using mechdata::LedFlags;
    // In a motor block the speed comes first, cut to 16 bits, so 0x12345 is sent as 23 45; bit 1
    // of the last byte follows the second argument and bit 0 the third. A jog starts with 11h for
    // run or 12h for stop, and its last byte is inverted: 1 when the flag is false. All seven LED
    // flags give 77h, which has six bits, plus a 1 in byte 2.
    const std::vector<Case> cases = {
        {"main motor default start", mechdata::MotorRun(200, false, true), {0x00, 0xC8, 0x01}},
        {"reverse gray", mechdata::MotorRun(600, true, false), {0x02, 0x58, 0x02}},
        {"speed keeps its low 16 bits", mechdata::MotorRun(0x12345, true, true), {0x23, 0x45, 0x03}},
        {"motor stop", mechdata::MotorStop(), {0, 0, 0}},
        {"flatbed colour forward", mechdata::FlatbedMotorRun(true, false), {0x00, 0x01, 0x01}},
        {"flatbed gray reverse", mechdata::FlatbedMotorRun(false, true), {0x00, 0x01, 0x02}},
        {"jog run", mechdata::JogMotor(true, 0x0102, 0x0304, false), {0x11, 0, 1, 2, 3, 4, 0, 1}},
        {"jog run with flag", mechdata::JogMotor(true, 0x0102, 0, true), {0x11, 0, 1, 2, 0, 0, 0, 0}},
        {"jog stop", mechdata::JogMotor(false, 0, 0, false), {0x12, 0, 0, 0, 0, 0, 0, 1}},
        {"all LEDs and mode", mechdata::LedLighting(LedFlags{true, true, true, true, true, true, true}),
         {0x77, 0, 1, 0, 0}},
        {"front green, back red", mechdata::LedLighting(LedFlags{false, true, false, true, false, false, false}),
         {0x24, 0, 0, 0, 0}},
        {"all off", mechdata::LedLighting(LedFlags{}), {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.data.Bytes(), c.expected) << c.name;
}

TEST(MechanismData, OutputByteChangesOnlyTheMaskedBits)
{
    using namespace mechdata;
    // OutputByte returns the new value instead of storing it. The caller has to carry the byte
    // from call to call, as here, or the bits set earlier are lost: 01h, 03h, then 02h.
    std::uint8_t b = 0;
    b = OutputByte(b, kClutchBit, true);
    EXPECT_EQ(b, 0x01);
    b = OutputByte(b, kShutterBit, true);
    EXPECT_EQ(b, 0x03);
    b = OutputByte(b, kClutchBit, false);
    EXPECT_EQ(b, 0x02);
    // Starting from FFh shows the clearing side: just bit 2 drops out, and FFh becomes FBh.
    EXPECT_EQ(OutputByte(0xFF, kFlapperBit, false), 0xFB);
}

} // namespace
