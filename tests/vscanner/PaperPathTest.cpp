#include "ScanHelpers.h"

namespace vscanner::test {
namespace {

using H = ScannerHarness;

std::uint32_t Status(H& h)
{
    const auto d = h.Vend(0x52, 4).dataIn;
    EXPECT_EQ(d.size(), 4u);
    return d.size() == 4 ? (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3] : 0;
}

TEST(VirtualScannerPaperPath, EveryInspectedStatusBitCanBeDrivenPerModel)
{
    // The inspection's masks: QF-M845 87000400h (start key, cover, paper, flapper), the
    // others E7000000h (three keys, cover, paper).
    struct Case {
        Model model;
        std::uint32_t mask;
    };
    const Case cases[] = {{Model::QFM845, 0x87000400u}, {Model::QF7410A, 0xE7000000u}, {Model::QFM850, 0xE7000000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(GetModelInfo(c.model).name);
        ScannerConfig cfg;
        cfg.model = c.model;
        H h(cfg);
        // Phase I: everything released.
        EXPECT_EQ(Status(h) & c.mask, 0u);
        // Phase II: everything set.
        for (Key k : {Key::Key1, Key::Key2, Key::Key3}) {
            h.scanner->PressKey(k);
        }
        h.scanner->SetCoverOpen(true);
        h.scanner->SetSheetsOnTray(2);
        h.scanner->SetFlapperUTurn(false);
        h.scanner->SetCoverOpen(false);
        ASSERT_EQ(h.Run(H::Cdb10(0x31, 0, 0, 1)).status, ScsiStatus::Good);  // a sheet into the path
        h.scanner->SetCoverOpen(true);
        EXPECT_EQ(Status(h) & c.mask, c.mask);
        // And back.
        for (Key k : {Key::Key1, Key::Key2, Key::Key3}) {
            h.scanner->ReleaseKey(k);
        }
        h.scanner->SetCoverOpen(false);
        h.scanner->SetFlapperUTurn(true);
        h.scanner->SetSheetsOnTray(0);
        ASSERT_EQ(h.Run(H::Cdb10(0x31, 0, 0, 4)).status, ScsiStatus::Good);
        EXPECT_EQ(Status(h) & c.mask, 0u);
    }
    // A key the model does not have is refused and drives nothing.
    ScannerConfig m845;
    m845.model = Model::QFM845;
    H h(m845);
    EXPECT_FALSE(h.scanner->PressKey(Key::Key2));
    EXPECT_EQ(Status(h), 0u);
}

TEST(VirtualScannerPaperPath, ObjectPositionsMoveOneSheetAndCountIt)
{
    H h;
    h.scanner->SetSheetsOnTray(2);
    const auto total = [&] {
        const auto p = h.scanner->ServicePage(0);
        return (std::uint32_t{p[4]} << 24) | (std::uint32_t{p[5]} << 16) | (std::uint32_t{p[6]} << 8) | p[7];
    };
    const std::uint32_t start = total();
    const Bytes eject = H::Typed(0x28, 0xA1, 0, 1);

    struct Step {
        int type;
        int trayAfter;
        bool inPathAfter;
        std::uint32_t fedAfter;
    };
    const Step steps[] = {
        {0, 2, false, 0},  // clear path: tray untouched
        {1, 1, true, 1},   // pick to the waiting position
        {1, 1, true, 1},   // already waiting: nothing more picked
        {5, 1, true, 1},   // the waiting sheet moves on to the measuring position
        {4, 1, false, 1},  // release and eject
        {5, 0, true, 2},   // pick straight to the measuring position
        {2, 0, true, 2},   // accepted, no effect
        {0, 0, false, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.type);
        ASSERT_EQ(h.Run(H::Cdb10(0x31, 0, 0, static_cast<std::uint8_t>(s.type))).status, ScsiStatus::Good);
        EXPECT_EQ(h.scanner->SheetsOnTray(), s.trayAfter);
        EXPECT_EQ((Status(h) & 0x02000000u) != 0, s.inPathAfter);
        EXPECT_EQ((Status(h) & 0x01000000u) != 0, s.trayAfter > 0);
        EXPECT_EQ(h.Run(eject, {}, 1).dataIn, Bytes{static_cast<std::uint8_t>(s.inPathAfter ? 0 : 1)});
        EXPECT_EQ(total() - start, s.fedAfter);
    }
}

TEST(VirtualScannerPaperPath, PageScansNeedPaperAndMeasurementsDoNot)
{
    H h;
    ScanSetup s;
    s.dpi = 600;
    SetUpScan(h, s);
    const Bytes scanPage = Cdb6({0x1B, 0, 0, 0, 2, 0});
    EXPECT_EQ(H::SenseOf(h.Run(scanPage, Bytes{0, 1})), sense::kNoPaper);
    h.scanner->SetSheetsOnTray(1);
    EXPECT_EQ(h.Run(scanPage, Bytes{0, 1}).status, ScsiStatus::Good);
    // Measurements need no paper; mixed identifiers are refused.
    EXPECT_EQ(h.Run(scanPage, Bytes{0xFE, 0xFE}).status, ScsiStatus::Good);
    EXPECT_EQ(H::SenseOf(h.Run(scanPage, Bytes{0xFE, 0xFF})), sense::kInvalidParameterField);
}

} // namespace
} // namespace vscanner::test
