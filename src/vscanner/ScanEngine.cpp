#include "vscanner/ScanEngine.h"

#include "vscanner/SenseData.h"

#include <algorithm>

namespace vscanner {

namespace {

std::vector<std::uint8_t> DefaultModePage(std::uint8_t code)
{
    std::vector<std::uint8_t> p(code == 0x34 ? 90 : 20, 0);
    p[4] = code;
    p[5] = static_cast<std::uint8_t>(p.size() - 6);
    if (code == 0x32) {
        p[7] = 0x01;
    } else if (code == 0x36) {
        p[7] = 0x03;
    }
    return p;
}

void PutWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

} // namespace

CScanEngine::CScanEngine(CPaperPath& paper) : m_paper(paper), m_adjust(kAdjustSize, 0), m_lightAdj(kLightAdjSize, 0)
{
    // Factory adjustment: moderate gains and offsets, LEDs around 3000 of 8191.
    for (std::size_t side : {0u, 20u}) {
        for (std::size_t c = 0; c < 3; ++c) {
            m_adjust[side + c] = 20;
            m_adjust[side + 4 + c] = 10;
            PutWord(m_adjust, side + 8 + 2 * c, static_cast<std::uint16_t>(3000 + 200 * c));
        }
    }
    PowerOn();
}

void CScanEngine::PowerOn()
{
    m_windows = {};
    m_modePages.clear();
    for (std::uint8_t code : {0x30, 0x32, 0x34, 0x36, 0x37}) {
        m_modePages[code] = DefaultModePage(code);
    }
    m_unitDivisor = 1200;
    m_deviceFlag = false;
    m_scan.reset();
    m_shadingUntil = {};
}

void CScanEngine::SetWindow(std::span<const std::uint8_t> block)
{
    const std::uint8_t id = block[8];
    const std::uint8_t composition = block[33];
    const std::uint8_t bits = block[34];
    if (id > 1 || (composition != 2 && composition != 5) || (bits != 8 && bits != 12) ||
        (block[37] != 0x10 && block[37] != 0x20)) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    m_windows[id] = std::vector<std::uint8_t>(block.begin(), block.end());
}

void CScanEngine::SetMeasurementUnit(std::span<const std::uint8_t> page)
{
    if (page[4] != 0x03) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    const auto divisor = static_cast<std::uint16_t>((page[8] << 8) | page[9]);
    if (divisor == 0) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    m_unitDivisor = divisor;
}

void CScanEngine::DefineModePage(std::span<const std::uint8_t> page)
{
    const auto it = m_modePages.find(page[4]);
    if (page.size() < 6 || it == m_modePages.end() || it->second.size() != page.size()) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    it->second.assign(page.begin(), page.end());
    if (page[4] == 0x32) {
        m_deviceFlag = false;  // the host's copy is now the device's
    }
}

std::vector<std::uint8_t> CScanEngine::ModePage(std::uint8_t code, std::size_t length) const
{
    const auto it = m_modePages.find(code);
    if (it == m_modePages.end() || length != it->second.size()) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    std::vector<std::uint8_t> p = it->second;
    if (code == 0x32 && m_deviceFlag) {
        p[10] |= 0x40;
    }
    return p;
}

bool CScanEngine::Duplex() const { return m_modePages.at(0x32)[6] == 2; }

void CScanEngine::Scan(std::span<const std::uint8_t> ids)
{
    if (ids.empty() || ids.size() > 2) {
        throw CSenseError(sense::kInvalidCdbField);
    }
    ScanRequest req{ScanKind::Page, {ids.begin(), ids.end()}};
    switch (ids[0]) {
    case 0x00:
    case 0x01:
        req.kind = ScanKind::Page;
        break;
    case 0xFE:
        req.kind = ScanKind::Lit;
        break;
    case 0xFF:
        req.kind = ScanKind::Dark;
        break;
    case 0xFD:
        req.kind = ScanKind::PaperWhite;
        break;
    default:
        throw CSenseError(sense::kInvalidParameterField);
    }
    if (req.kind == ScanKind::Page) {
        for (std::uint8_t id : ids) {
            if (id > 1 || !m_windows[id]) {
                throw CSenseError(sense::kInvalidParameterField);
            }
        }
        m_paper.FeedForScan();
    } else if (std::any_of(ids.begin(), ids.end(), [&](std::uint8_t id) { return id != ids[0]; })) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    m_scan = req;
}

void CScanEngine::ReadImage()
{
    if (!m_scan) {
        throw CSenseError(sense::kCommandSequence);
    }
    // The optical and paper model that produces image lines is not part of this model yet.
    throw CSenseError(sense::kCommandSequence);
}

std::uint16_t CScanEngine::LedValue(int side, int colour) const
{
    const std::size_t at = (side == 0 ? 8u : 28u) + 2 * static_cast<std::size_t>(colour);
    const auto v = static_cast<std::uint16_t>((m_adjust[at] << 8) | m_adjust[at + 1]);
    return std::min<std::uint16_t>(v, 8191);
}

std::vector<std::uint8_t> CScanEngine::FrontEndRegisters() const
{
    std::vector<std::uint8_t> r(32, 0);
    for (std::size_t c = 0; c < 3; ++c) {
        r[c] = m_adjust[c];            // front gains
        r[4 + c] = m_adjust[4 + c];    // front offsets
        r[16 + c] = m_adjust[20 + c];  // back gains
        r[20 + c] = m_adjust[24 + c];  // back offsets
    }
    return r;
}

void CScanEngine::SetRegistData(int unit, std::span<const std::uint8_t> data)
{
    std::copy_n(data.begin(), 4, m_regist.at(static_cast<std::size_t>(unit)).begin());
}

std::vector<std::uint8_t> CScanEngine::ShadingStatus(platform::IClock::TimePoint now) const
{
    std::vector<std::uint8_t> s(8, 0);
    if (now < m_shadingUntil) {
        s[0] = 0x02;  // 02000000h: shading busy
    }
    return s;
}

} // namespace vscanner
