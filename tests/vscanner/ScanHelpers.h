#pragma once

#include "ScannerHarness.h"

#include <cstdint>
#include <vector>

namespace vscanner::test {

// Scan set-up as the tool sends it: window blocks, page 32h, the adjustment-data page, SCAN
// and READ of image data.
struct ScanSetup {
    int dpi = 300;
    int bits = 12;
    int channels = 1;
    bool duplex = true;
    bool fullLength = false;
    std::uint32_t widthPixels = 0;  // 0: the full width of layout A at dpi
    std::uint32_t lengthLines = 8;
    std::int32_t topLines = 0;
    std::uint8_t source = 0x10;
};

inline void PutBe(Bytes& b, std::size_t at, std::uint32_t v, int width)
{
    for (int i = 0; i < width; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
    }
}

inline Bytes WindowBlock(std::uint8_t id, const ScanSetup& s)
{
    Bytes w(52, 0);
    w[7] = 0x2C;
    w[8] = id;
    PutBe(w, 10, static_cast<std::uint32_t>(s.dpi), 2);
    PutBe(w, 12, static_cast<std::uint32_t>(s.dpi), 2);
    const std::uint32_t width = s.widthPixels != 0 ? s.widthPixels : static_cast<std::uint32_t>(5616 * s.dpi / 600);
    PutBe(w, 18, static_cast<std::uint32_t>(s.topLines * 1200 / s.dpi), 4);
    PutBe(w, 22, width * 1200 / static_cast<std::uint32_t>(s.dpi), 4);
    PutBe(w, 26, s.lengthLines * 1200 / static_cast<std::uint32_t>(s.dpi), 4);
    w[33] = s.channels == 1 ? 2 : 5;
    w[34] = static_cast<std::uint8_t>(s.bits);
    w[37] = s.source;
    return w;
}

inline Bytes ModePage32(bool duplex, bool fullLength)
{
    Bytes p(20, 0);
    p[4] = 0x32;
    p[5] = 0x0E;
    p[6] = duplex ? 2 : 0;
    p[7] = 1;
    p[10] = fullLength ? 0x20 : 0;
    return p;
}

// Gains, offsets and LED values per side and colour, as the adjustment-data page carries them.
struct AdjustValues {
    std::uint8_t gain[2][3] = {{20, 20, 20}, {20, 20, 20}};
    std::uint8_t offset[2][3] = {{10, 10, 10}, {10, 10, 10}};
    std::uint16_t led[2][3] = {{3000, 3000, 3000}, {3000, 3000, 3000}};
};

inline Bytes AdjustPage(const AdjustValues& v)
{
    Bytes p(40, 0);
    for (int s = 0; s < 2; ++s) {
        const std::size_t base = s == 0 ? 0 : 20;
        for (std::size_t c = 0; c < 3; ++c) {
            p[base + c] = v.gain[s][c];
            p[base + 4 + c] = v.offset[s][c];
            PutBe(p, base + 8 + 2 * c, v.led[s][c], 2);
        }
    }
    return p;
}

inline void SetUpScan(ScannerHarness& h, const ScanSetup& s, const AdjustValues& v = {})
{
    using H = ScannerHarness;
    ASSERT_EQ(h.Run(Cdb6({0xD6, 0x10, 0, 0, 20, 0}), ModePage32(s.duplex, s.fullLength)).status, ScsiStatus::Good);
    ASSERT_EQ(h.Run(H::Cdb10(0x24, 0, 52), WindowBlock(0, s)).status, ScsiStatus::Good);
    ASSERT_EQ(h.Run(H::Cdb10(0x24, 0, 52), WindowBlock(1, s)).status, ScsiStatus::Good);
    ASSERT_EQ(h.Run(H::Cdb10(0xE1, 0, 40), AdjustPage(v)).status, ScsiStatus::Good);
}

inline CommandResult StartScan(ScannerHarness& h, std::uint8_t id, bool duplex)
{
    const Bytes ids = id <= 1 ? (duplex ? Bytes{0, 1} : Bytes{0}) : (duplex ? Bytes{id, id} : Bytes{id});
    return h.Run(Cdb6({0x1B, 0, 0, 0, static_cast<std::uint8_t>(ids.size()), 0}), ids);
}

inline CommandResult ReadImage(ScannerHarness& h, std::uint32_t n)
{
    return h.Run(ScannerHarness::Typed(0x28, 0x00, 0, n), {}, n);
}

inline std::uint32_t Information(const CommandResult& r)
{
    return (std::uint32_t{r.sense[3]} << 24) | (std::uint32_t{r.sense[4]} << 16) | (std::uint32_t{r.sense[5]} << 8) | r.sense[6];
}
inline bool Ili(const CommandResult& r) { return (r.sense[2] & 0x20) != 0; }

// Reads a whole page in blocks of n bytes: the data, and how many READs it took.
struct Page {
    Bytes data;
    int reads = 0;
    bool endedWithIli = false;
    std::uint32_t lastResidue = 0;
    bool failed = false;
    SenseCode failure;
};

inline Page ReadPage(ScannerHarness& h, std::uint32_t n, int maxReads = 100000)
{
    Page p;
    while (p.reads < maxReads) {
        const CommandResult r = ReadImage(h, n);
        ++p.reads;
        p.data.insert(p.data.end(), r.dataIn.begin(), r.dataIn.end());
        if (r.status == ScsiStatus::Good) {
            continue;
        }
        if (Ili(r) && (r.sense[2] & 0x0F) == 0) {
            p.endedWithIli = true;
            p.lastResidue = Information(r);
        } else {
            p.failed = true;
            p.failure = ScannerHarness::SenseOf(r);
        }
        break;
    }
    return p;
}

} // namespace vscanner::test
