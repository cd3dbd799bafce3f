/*
 * Moves one sheet at a time through a simulated transport and turns its state into sense errors
 * and a status word. m_sheet alone decides whether a sheet is present and where; m_inPath holds
 * its content and may keep an old sheet once m_sheet is None. Moves that need the path refuse an
 * open cover first and a jam second, then call Pick only when the path is empty. A jam lasts until
 * ClearJam; neither ejecting nor PowerOn removes it.
 */
#include "vscanner/PaperPath.h"

#include "vscanner/SenseData.h"

namespace vscanner {

CPaperPath::CPaperPath(const ModelInfo& model, CCounters& counters) : m_model(model), m_counters(counters) {}

bool CPaperPath::SetKey(Key key, bool pressed)
{
    const int i = static_cast<int>(key);
    if (i < 0 || i >= m_model.keyCount) {
        return false;
    }
    m_keys[static_cast<std::size_t>(i)] = pressed;
    return true;
}

void CPaperPath::ClearJam()
{
    m_jamNext = false;
    if (m_sheet == Place::Jammed) {
        m_sheet = Place::None;
    }
}

void CPaperPath::RequireCoverClosed() const
{
    if (m_coverOpen) {
        throw CSenseError(sense::kCoverOpen);
    }
}

void CPaperPath::Pick(Place to)
{
    if (m_tray.empty() && !m_endless) {
        throw CSenseError(sense::kNoPaper);
    }
    if (m_tray.empty()) {
        m_inPath = Sheet::Demonstration();
    } else {
        m_inPath = m_tray.front();
        m_tray.pop_front();
    }
    m_counters.CountFedSheet();
    // By now the sheet has left the tray and been counted as fed, so a jammed feed still uses up
    // one sheet. The request is cleared before the throw, so it jams one feed only.
    if (m_jamNext) {
        m_jamNext = false;
        m_sheet = Place::Jammed;
        m_counters.CountJam(1);
        throw CSenseError(sense::kPaperJam);
    }
    m_sheet = to;
}

void CPaperPath::ObjectPosition(int type)
{
    switch (type) {
    case 0:
        RequireCoverClosed();
        if (m_sheet == Place::Jammed) {
            throw CSenseError(sense::kPaperJam);
        }
        m_sheet = Place::None;
        return;
    case 1:
        RequireCoverClosed();
        if (m_sheet == Place::Jammed) {
            throw CSenseError(sense::kPaperJam);
        }
        if (m_sheet == Place::None) {
            Pick(Place::Waiting);
        }
        return;
    case 2:
        return;
    case 4:
        RequireCoverClosed();
        if (m_sheet == Place::Jammed) {
            throw CSenseError(sense::kPaperJam);
        }
        m_sheet = Place::None;
        return;
    case 5:
        RequireCoverClosed();
        if (m_sheet == Place::Jammed) {
            throw CSenseError(sense::kPaperJam);
        }
        // A waiting sheet is moved on without picking or counting another; only an empty path
        // takes one from the tray.
        if (m_sheet == Place::None) {
            Pick(Place::Measuring);
        }
        m_sheet = Place::Measuring;
        if (m_inPath && m_inPath->chosenAtUse) {
            m_inPath = Sheet::White();  // a demonstration sheet under both sensors: the white target
        }
        return;
    default:
        throw CSenseError(sense::kInvalidCdbField);
    }
}

void CPaperPath::FeedForScan()
{
    RequireCoverClosed();
    if (m_sheet == Place::Jammed) {
        throw CSenseError(sense::kPaperJam);
    }
    if (m_sheet == Place::None) {
        Pick(Place::Waiting);
    }
}

void CPaperPath::EjectAfterPage()
{
    // A jammed sheet stays, so reaching the end of a page cannot clear a jam.
    if (m_sheet != Place::Jammed) {
        m_sheet = Place::None;
    }
}

std::uint32_t CPaperPath::StatusWord() const
{
    std::uint32_t w = 0;
    // Key 0 is bit 31, key 1 bit 30 and key 2 bit 29, which keeps them clear of the cover bit
    // 0x04000000.
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i]) {
            w |= 0x80000000u >> i;
        }
    }
    if (m_coverOpen) {
        w |= kCoverOpen;
    }
    if (m_sheet != Place::None || m_heldAtRegistration) {
        w |= kPaperInPath;
    }
    if (HasTrayDocument()) {
        w |= kDocumentOnTray;
    }
    if (m_model.hasFlapper && !m_flapperUTurn) {
        w |= kFlapperNotUTurn;
    }
    return w;
}

void CPaperPath::JamInPath()
{
    // A sheet that is already jammed is left alone, so one jam is not counted twice.
    if (m_sheet != Place::None && m_sheet != Place::Jammed) {
        m_sheet = Place::Jammed;
        m_counters.CountJam(2);
    }
}

void CPaperPath::SetSheetsOnTray(int count)
{
    m_tray.assign(static_cast<std::size_t>(count < 0 ? 0 : count), Sheet::White());
}

void CPaperPath::ChooseSheetForScan(bool duplex, bool fullLength)
{
    if (m_sheet == Place::None || !m_inPath || !m_inPath->chosenAtUse) {
        return;
    }
    if (fullLength) {
        m_inPath = duplex ? Sheet::ScaleRate() : Sheet::Registration();
    } else {
        m_inPath = Sheet::White();
    }
}

void CPaperPath::PowerOn() { m_jamNext = false; }

} // namespace vscanner
