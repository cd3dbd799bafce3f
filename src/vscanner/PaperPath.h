#pragma once

#include "vscanner/ModelInfo.h"
#include "vscanner/ServicePages.h"

#include <array>
#include <cstdint>

namespace vscanner {

// Keys, cover, flapper, the tray and the sheet in the transport, and the object positions
// that move it: t=0 clears the path (the tray is left alone), t=1 picks one sheet to the
// waiting position before the read line, t=5 brings a sheet to the measuring position under
// both sensors, t=4 releases and ejects the sheet in the path, t=2 is accepted and does
// nothing. The paper status word (FFh 52h) follows this state.
class CPaperPath {
public:
    enum class Sheet { None, Waiting, Measuring, Jammed };

    // Paper status word bits.
    static constexpr std::uint32_t kCoverOpen = 0x04000000, kPaperInPath = 0x02000000,
                                   kDocumentOnTray = 0x01000000, kFlapperNotUTurn = 0x00000400;

    CPaperPath(const ModelInfo& model, CCounters& counters);

    bool SetKey(Key key, bool pressed);
    void SetCoverOpen(bool open) { m_coverOpen = open; }
    bool CoverOpen() const { return m_coverOpen; }
    void SetFlapperUTurn(bool uTurn) { m_flapperUTurn = uTurn; }
    void SetSheetsOnTray(int count) { m_tray = count < 0 ? 0 : count; }
    int SheetsOnTray() const { return m_tray; }
    void JamNextFeed() { m_jamNext = true; }
    void ClearJam();
    Sheet SheetState() const { return m_sheet; }

    // 31h; throws 3/80h/01h (cover open), 3/3Ah/00h (no sheet), 3/80h/00h (jam), 5/24h.
    void ObjectPosition(int type);
    // A page scan takes the waiting sheet, or picks one; throws like ObjectPosition(1).
    void FeedForScan();
    // The scanned sheet leaves the path.
    void EjectAfterPage();
    // READ A1h bit 0: reports 1 once the path is clear of paper.
    bool EjectReported() const { return m_sheet == Sheet::None; }
    // Refuses any motion while the cover is open.
    void RequireCoverClosed() const;

    std::uint32_t StatusWord() const;
    void PowerOn();  // reset: keys and physical state stay, a picked sheet stays where it is

private:
    void Pick(Sheet to);

    const ModelInfo& m_model;
    CCounters& m_counters;
    std::array<bool, 3> m_keys{};
    bool m_coverOpen = false;
    bool m_flapperUTurn = true;
    int m_tray = 0;
    bool m_jamNext = false;
    Sheet m_sheet = Sheet::None;
};

} // namespace vscanner
