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
    if (m_sheet == Sheet::Jammed) {
        m_sheet = Sheet::None;
    }
}

void CPaperPath::RequireCoverClosed() const
{
    if (m_coverOpen) {
        throw CSenseError(sense::kCoverOpen);
    }
}

void CPaperPath::Pick(Sheet to)
{
    if (m_tray == 0) {
        throw CSenseError(sense::kNoPaper);
    }
    --m_tray;
    m_counters.CountFedSheet();
    if (m_jamNext) {
        m_jamNext = false;
        m_sheet = Sheet::Jammed;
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
        if (m_sheet == Sheet::Jammed) {
            throw CSenseError(sense::kPaperJam);
        }
        m_sheet = Sheet::None;
        return;
    case 1:
        RequireCoverClosed();
        if (m_sheet == Sheet::Jammed) {
            throw CSenseError(sense::kPaperJam);
        }
        if (m_sheet == Sheet::None) {
            Pick(Sheet::Waiting);
        }
        return;
    case 2:
        return;
    case 4:
        RequireCoverClosed();
        if (m_sheet == Sheet::Jammed) {
            throw CSenseError(sense::kPaperJam);
        }
        m_sheet = Sheet::None;
        return;
    case 5:
        RequireCoverClosed();
        if (m_sheet == Sheet::Jammed) {
            throw CSenseError(sense::kPaperJam);
        }
        if (m_sheet == Sheet::None) {
            Pick(Sheet::Measuring);
        }
        m_sheet = Sheet::Measuring;
        return;
    default:
        throw CSenseError(sense::kInvalidCdbField);
    }
}

void CPaperPath::FeedForScan()
{
    RequireCoverClosed();
    if (m_sheet == Sheet::Jammed) {
        throw CSenseError(sense::kPaperJam);
    }
    if (m_sheet == Sheet::None) {
        Pick(Sheet::Waiting);
    }
}

void CPaperPath::EjectAfterPage()
{
    if (m_sheet != Sheet::Jammed) {
        m_sheet = Sheet::None;
    }
}

std::uint32_t CPaperPath::StatusWord() const
{
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i]) {
            w |= 0x80000000u >> i;
        }
    }
    if (m_coverOpen) {
        w |= kCoverOpen;
    }
    if (m_sheet != Sheet::None) {
        w |= kPaperInPath;
    }
    if (m_tray > 0) {
        w |= kDocumentOnTray;
    }
    if (m_model.hasFlapper && !m_flapperUTurn) {
        w |= kFlapperNotUTurn;
    }
    return w;
}

void CPaperPath::PowerOn() { m_jamNext = false; }

} // namespace vscanner
