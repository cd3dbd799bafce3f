#include "ScannerHarness.h"

namespace vscanner::test {
namespace {

using H = ScannerHarness;

constexpr std::uint32_t kGpio = 0xFFF0B004;
constexpr std::uint32_t kCs = 0x80, kClk = 0x40, kDo = 0x20, kDi = 0x10;

// The three-wire read exactly as the tool's test dialog clocks it: every line change is a
// read-modify-write of the whole GPIO word.
class EepromHost {
public:
    explicit EepromHost(H& h) : m_h(h) {}

    void SetBit(std::uint32_t bit, bool on)
    {
        const std::uint32_t v = m_h.ReadLong(kGpio);
        m_h.WriteLong(kGpio, on ? (v | bit) : (v & ~bit));
    }
    void SendByte(std::uint8_t b)
    {
        for (int i = 7; i >= 0; --i) {
            SetBit(kClk, false);
            SetBit(kDo, ((b >> i) & 1) != 0);
            SetBit(kClk, true);
        }
    }
    std::uint16_t ReadWord(int byteAddress)
    {
        SetBit(kCs, true);
        SendByte(0x06);
        SendByte(static_cast<std::uint8_t>(byteAddress / 2));
        std::uint16_t w = 0;
        for (int i = 0; i < 16; ++i) {
            SetBit(kClk, false);
            SetBit(kClk, true);
            w = static_cast<std::uint16_t>((w << 1) | ((m_h.ReadLong(kGpio) & kDi) != 0 ? 1 : 0));
        }
        SetBit(kCs, false);
        return w;
    }

private:
    H& m_h;
};

TEST(VirtualScannerMemory, SerialEepromReadsAsTheToolClocksIt)
{
    H h;
    h.scanner->SetEepromWord(0, 0x8001);  // both ends of a word: D15 must come first
    h.scanner->SetEepromWord(5, 0x1234);
    h.scanner->SetEepromWord(127, 0xFFFE);
    h.WriteLong(kGpio, 0x5A5A0003);  // bits the tool does not drive
    EepromHost host(h);
    for (int byteAddress = 0; byteAddress < 256; byteAddress += 2) {
        SCOPED_TRACE(byteAddress);
        ASSERT_EQ(host.ReadWord(byteAddress), h.scanner->EepromWord(byteAddress / 2));
    }
    EXPECT_EQ(h.scanner->EepromWord(0), 0x8001);
    EXPECT_EQ(h.scanner->EepromWord(5), 0x1234);
    EXPECT_EQ(h.ReadLong(kGpio) & 0xFFFFFF0Fu, 0x5A5A0003u);
}

TEST(VirtualScannerMemory, MapAnswersByRegion)
{
    H h;
    // The flash window reads what the flash holds, 2 MiB from 10000000h; past the blocks FFh.
    const auto big = h.Run(H::Cdb10(0x3B, 0x10000000, 0x200000), {}, 0x200000);
    ASSERT_EQ(big.status, ScsiStatus::Good);
    ASSERT_EQ(big.dataIn.size(), 0x200000u);
    EXPECT_EQ(Bytes(big.dataIn.begin() + 0x60000, big.dataIn.begin() + 0x60100), h.scanner->FlashBytes(0x10060000, 0x100));
    EXPECT_EQ(big.dataIn[0x1FFFFF], 0xFF);

    // "EraseEEPROM": FFh into the work RAM byte by byte, then read back.
    for (std::uint32_t a = 0x30018DE8; a <= 0x30018EE7; a += 0x40) {
        ASSERT_EQ(h.Run(H::Cdb10(0x3C, a, 1), Bytes{0xFF}).status, ScsiStatus::Good);
    }
    EXPECT_EQ(h.Run(H::Cdb10(0x3B, 0x30018DE8, 1), {}, 1).dataIn, Bytes{0xFF});
    // The work RAM holds the EEPROM copy the firmware made at start-up.
    const auto shadow = h.Run(H::Cdb10(0x3B, 0x30018DEA, 2), {}, 2).dataIn;
    const std::uint16_t w1 = h.scanner->EepromWord(1);
    EXPECT_EQ(shadow, (Bytes{static_cast<std::uint8_t>(w1 >> 8), static_cast<std::uint8_t>(w1)}));

    h.WriteLong(0x00001000, 0xCAFEF00D);
    EXPECT_EQ(h.ReadLong(0x00001000), 0xCAFEF00Du);

    struct Bad {
        const char* what;
        Bytes cdb;
        Bytes out;
        std::size_t in;
        SenseCode expect;
    };
    const Bad cases[] = {
        {"read unmapped", H::Cdb10(0x3B, 0x20000000, 4), {}, 4, sense::kInvalidCdbField},
        {"read running off the work RAM", H::Cdb10(0x3B, 0x3003FFFE, 4), {}, 4, sense::kInvalidCdbField},
        {"read top of the address space", H::Cdb10(0x3B, 0xFFFFFFFE, 4), {}, 4, sense::kInvalidCdbField},
        {"write unmapped", H::Cdb10(0x3C, 0x20000000, 1), Bytes{0}, 0, sense::kInvalidCdbField},
        {"write into the flash window", H::Cdb10(0x3C, 0x10080000, 1), Bytes{0}, 0, sense::kInvalidParameterField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = h.Run(c.cdb, c.out, c.in);
        ASSERT_EQ(r.status, ScsiStatus::CheckCondition);
        EXPECT_EQ(H::SenseOf(r), c.expect);
    }
    // A rejected write changes nothing, not even its mapped part.
    ASSERT_EQ(h.Run(H::Cdb10(0x3C, 0x3003FFFE, 4), Bytes{1, 2, 3, 4}).status, ScsiStatus::CheckCondition);
    EXPECT_EQ(h.Run(H::Cdb10(0x3B, 0x3003FFFE, 2), {}, 2).dataIn, (Bytes{0, 0}));
}

} // namespace
} // namespace vscanner::test
