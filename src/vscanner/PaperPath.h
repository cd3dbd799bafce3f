#pragma once

#include "vscanner/ModelInfo.h"
#include "vscanner/ServicePages.h"
#include "vscanner/Sheet.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace vscanner {

// Keys, cover, flapper, the tray and the sheet in the transport, and the object positions
// that move it: t=0 clears the path (the tray is left alone), t=1 picks one sheet to the
// waiting position before the read line, t=5 brings a sheet to the measuring position under
// both sensors, t=4 releases and ejects the sheet in the path, t=2 is accepted and does
// nothing. The paper status word (FFh 52h) follows this state.
class CPaperPath {
public:
    enum class Place { None, Waiting, Measuring, Jammed };

    // Paper status word bits.
    static constexpr std::uint32_t kCoverOpen = 0x04000000, kPaperInPath = 0x02000000,
                                   kDocumentOnTray = 0x01000000, kFlapperNotUTurn = 0x00000400;

    CPaperPath(const ModelInfo& model, CCounters& counters);

    bool SetKey(Key key, bool pressed);
    void SetCoverOpen(bool open) { m_coverOpen = open; }
    bool CoverOpen() const { return m_coverOpen; }
    void SetFlapperUTurn(bool uTurn) { m_flapperUTurn = uTurn; }
    // Puts count white sheets on the tray in place of what was there.
    void SetSheetsOnTray(int count);
    int SheetsOnTray() const { return static_cast<int>(m_tray.size()); }
    void AddSheet(const Sheet& sheet) { m_tray.push_back(sheet); }
    // A demonstration tray never runs empty: it hands out a sheet that becomes, at its first
    // use, the sheet that use needs (see ChooseSheetForScan).
    void SetEndlessTray(bool endless) { m_endless = endless; }
    bool EndlessTray() const { return m_endless; }
    // The sheet in the path (waiting, measuring or jammed), if any.
    const Sheet* SheetInPath() const { return m_sheet != Place::None && m_inPath ? &*m_inPath : nullptr; }
    // A page scan of the sheet in the path: a sheet still undecided becomes the registration
    // sheet (simplex, full length), the scale-rate sheet (duplex, full length) or a white one.
    void ChooseSheetForScan(bool duplex, bool fullLength);
    void JamNextFeed() { m_jamNext = true; }
    // The sheet in the path jams where it is (during its page): counted at position P02.
    void JamInPath();
    // A sheet pushed by hand against the registration sensor: its status bit reads set.
    void SetSheetAtRegistrationSensor(bool held) { m_heldAtRegistration = held; }
    void ClearJam();
    Place SheetState() const { return m_sheet; }

    // 31h; throws 3/80h/01h (cover open), 3/3Ah/00h (no sheet), 3/80h/00h (jam), 5/24h.
    void ObjectPosition(int type);
    // A page scan takes the waiting sheet, or picks one; throws like ObjectPosition(1).
    void FeedForScan();
    // The scanned sheet leaves the path.
    void EjectAfterPage();
    // READ A1h bit 0: reports 1 once the path is clear of paper, unless the signal is lost.
    bool EjectReported() const { return m_sheet == Place::None && !m_ejectSignalLost; }
    void SetEjectSignalLost(bool lost) { m_ejectSignalLost = lost; }
    bool HasTrayDocument() const { return !m_tray.empty() || m_endless; }
    // Refuses any motion while the cover is open.
    void RequireCoverClosed() const;

    std::uint32_t StatusWord() const;
    void PowerOn();  // reset: keys and physical state stay, a picked sheet stays where it is

private:
    void Pick(Place to);

    const ModelInfo& m_model;
    CCounters& m_counters;
    std::array<bool, 3> m_keys{};
    bool m_coverOpen = false;
    bool m_flapperUTurn = true;
    std::deque<Sheet> m_tray;
    bool m_endless = false;
    std::optional<Sheet> m_inPath;
    bool m_jamNext = false;
    bool m_heldAtRegistration = false;
    bool m_ejectSignalLost = false;
    Place m_sheet = Place::None;
};

} // namespace vscanner
