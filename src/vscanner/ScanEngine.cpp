/*
 * Runs the scan side of a simulated scanner: it keeps the host's windows, mode pages and
 * adjustment data, and streams image bytes. Scan checks the window ids, freezes the settings in a
 * snapshot, feeds paper for a page and builds a renderer. ReadImage then hands out the bytes in
 * blocks of whatever size is asked for, with m_delivered and m_totalBytes tracking the progress. A
 * live m_renderer means data can be read; once a read falls short or fails by an injected fault it
 * is dropped, and reading needs a new Scan.
 */
#include "vscanner/ScanEngine.h"

#include "vscanner/ModelInfo.h"
#include "vscanner/SenseData.h"

#include <algorithm>
#include <cstring>

namespace vscanner {

namespace {

std::vector<std::uint8_t> DefaultModePage(std::uint8_t code)
{
    std::vector<std::uint8_t> p(code == 0x34 ? 90 : 20, 0);
    p[4] = code;
    // Byte 5 tells how many bytes follow it: 14 for a 20-byte page, 84 for the 90-byte one.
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

// The end of a page's data: no error, only the incorrect-length indicator and the residue.
constexpr SenseCode kEndOfData{0, 0, 0};

} // namespace

CScanEngine::CScanEngine(CPaperPath& paper, CServicePages& servicePages, const ScannerConfig& config)
    : m_paper(paper),
      m_servicePages(servicePages),
      m_config(config),
      m_truth(OpticsTruth::Healthy(config.layout, config.seed)),
      m_adjust(kAdjustSize, 0),
      m_lightAdj(kLightAdjSize, 0)
{
    // Factory adjustment: moderate gains and offsets, LEDs around 3000 of 8191.
    for (std::size_t side : {0u, 20u}) {
        // Each side has 20 bytes: gains from 0, offsets from 4 and LED words from 8, the places
        // LedValue and FrontEndRegisters read.
        for (std::size_t c = 0; c < 3; ++c) {
            m_adjust[side + c] = 20;
            m_adjust[side + 4 + c] = 10;
            PutWord(m_adjust, side + 8 + 2 * c, static_cast<std::uint16_t>(3000 + 200 * c));
        }
    }
    PowerOn();
}

// Puts host settings and the current scan back to their defaults, but leaves the adjustment data,
// registration data and scan count as they are.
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
    m_windowSpecs = {};
    m_snapshot.reset();
    m_renderer.reset();
    m_shadingUntil = {};
}

void CScanEngine::SetWindow(std::span<const std::uint8_t> block)
{
    // Decoding comes before both stores, so if it throws, the raw block and its decoded copy still
    // describe the same earlier window.
    const WindowSpec window = DecodeWindow(block, FullSensorWidth(m_config.layout));
    const auto id = static_cast<std::size_t>(window.id);
    m_windows[id] = std::vector<std::uint8_t>(block.begin(), block.end());
    m_windowSpecs[id] = window;
}

void CScanEngine::SetMeasurementUnit(std::span<const std::uint8_t> page)
{
    if (page[4] != 0x03) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    // High byte first: 04h B0h gives 1200, the power-on value. A zero is refused and the old
    // divisor stays.
    const auto divisor = static_cast<std::uint16_t>((page[8] << 8) | page[9]);
    if (divisor == 0) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    m_unitDivisor = divisor;
}

void CScanEngine::DefineModePage(std::span<const std::uint8_t> page)
{
    if (page.size() < 6) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    // Only a page that exists already can be replaced, and only by one of equal size. Duplex and
    // TakeSnapshot rely on this when they index page 32h without a length check.
    const auto it = m_modePages.find(page[4]);
    if (it == m_modePages.end() || it->second.size() != page.size()) {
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
    // The device flag is merged into a copy, so the page as the host stored it does not change.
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
    } else if (std::any_of(ids.begin(), ids.end(), [&](std::uint8_t id) { return id != ids[0]; })) {
        throw CSenseError(sense::kInvalidParameterField);
    } else if (!m_windowSpecs[0]) {
        throw CSenseError(sense::kCommandSequence);  // a measurement needs the front window
    }
    // The snapshot comes before feeding because its duplex and full-length flags choose the sheet.
    // If feeding throws, the renderer and byte counts of the previous scan are still in place.
    ScanSnapshot snap = TakeSnapshot(req.kind);
    SensorScene scene;
    scene.plateIn = m_plateIn;
    if (req.kind == ScanKind::Page) {
        m_paper.FeedForScan();
        m_paper.ChooseSheetForScan(snap.duplex, snap.fullLength);
    }
    if (const Sheet* sheet = m_paper.SheetInPath()) {
        const bool measuring = m_paper.SheetState() == CPaperPath::Place::Measuring;
        // A measurement sees a sheet only at the measuring position; one waiting before the read
        // line stays out of the scene.
        if (req.kind == ScanKind::Page || measuring) {
            scene.sheet = *sheet;
            scene.sheetAtMeasuringPosition = measuring;
        }
    }
    snap.number = ++m_scanCount;
    m_renderer.emplace(snap, m_config.layout, m_truth, m_errors, scene, m_config.seed);
    m_snapshot = snap;
    m_scan = req;
    const bool page = req.kind == ScanKind::Page;
    const std::uint64_t lines = page && m_faults.zeroLines ? 0 : m_renderer->Lines();
    // A fault can add part of a line after the last full one, capped at one line: 10 lines of 300
    // bytes with 100 extra make 3100 bytes.
    m_totalBytes = lines * m_renderer->BytesPerLine() +
                   (page && lines > 0 ? std::min<std::uint64_t>(m_faults.partialLineBytes, m_renderer->BytesPerLine()) : 0);
    m_readsOfPage = 0;
    m_delivered = 0;
    m_nextLine = 0;
    m_line.assign(m_renderer->BytesPerLine(), 0);
    m_lineUsed = m_line.size();
    m_ejected = false;
}

ScanSnapshot CScanEngine::TakeSnapshot(ScanKind kind) const
{
    ScanSnapshot s;
    s.kind = kind;
    const auto& mode = m_modePages.at(0x32);
    s.duplex = mode[6] == 2;
    s.fullLength = (mode[10] & 0x20) != 0;
    s.windows[0] = *m_windowSpecs[0];
    // Without a back window, the back side takes the front window's settings.
    s.windows[1] = m_windowSpecs[1] ? *m_windowSpecs[1] : s.windows[0];
    s.frontEnd = DecodeAdjustPage(m_adjust);
    const auto& r = m_regist[0];
    // Signed words, high byte first: FFh FEh is -2.
    s.registOff = static_cast<std::int16_t>((r[0] << 8) | r[1]);
    s.registOn = static_cast<std::int16_t>((r[2] << 8) | r[3]);
    s.factoryScale = m_factoryScale;
    s.userScale = static_cast<std::uint16_t>(m_servicePages.Page(1).GetWord(CServicePages::kUserScale));
    s.distanceMicrometres = static_cast<std::int32_t>(m_servicePages.Page(0).GetLong(CServicePages::kDistance));
    s.exitBand = kind == ScanKind::Page && s.duplex && s.fullLength &&
                 (m_config.model == Model::QFM850 || m_config.model == Model::QFM840);
    return s;
}

void CScanEngine::ReadImage(std::size_t request, std::vector<std::uint8_t>& out)
{
    std::size_t delivered = 0;
    out.resize(m_renderer ? request : 0);
    try {
        ReadImage(request, out.data(), delivered);
    } catch (...) {
        // A throwing read can still have delivered data, as at the end of a page, so the buffer is
        // cut to the delivered bytes before the error goes on. Callers must look at it in both
        // cases.
        out.resize(delivered);
        throw;
    }
    out.resize(delivered);
}

void CScanEngine::ReadImage(std::size_t request, std::uint8_t* out, std::size_t& delivered)
{
    delivered = 0;
    if (!m_renderer) {
        throw CSenseError(sense::kCommandSequence);
    }
    ++m_readsOfPage;
    if (m_snapshot->kind == ScanKind::Page) {
        InjectReadFault(request, out, delivered);
    }
    const std::uint64_t left = m_totalBytes - m_delivered;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(request, left));
    Deliver(n, out, delivered);
    // The sheet leaves with the last byte, before a short read throws. m_ejected keeps a later
    // empty read from ejecting again, which could remove a sheet fed since.
    if (m_delivered == m_totalBytes && !m_ejected) {
        m_ejected = true;
        if (m_snapshot->kind == ScanKind::Page) {
            m_paper.EjectAfterPage();
        }
    }
    // With 100 bytes left, a request for 256 delivers 100 and reports a residue of 156. A request
    // that ends exactly on the last byte succeeds, and the next one delivers nothing and reports
    // its full length as residue.
    if (n < request) {
        EndOfData();
        throw CSenseError(kEndOfData, static_cast<std::uint32_t>(request - n), true);
    }
}

void CScanEngine::InjectReadFault(std::size_t request, std::uint8_t* out, std::size_t& delivered)
{
    // Reads count from 1 within a scan, so a fault set for read 0 never fires. When several are
    // set for the same read, the jam wins, then the cover.
    const int k = m_readsOfPage;
    if (k == m_faults.jamAtRead) {
        m_paper.JamInPath();
        EndOfData();
        throw CSenseError(sense::kPaperJam);
    }
    if (k == m_faults.coverOpenAtRead) {
        m_paper.SetCoverOpen(true);
        EndOfData();
        throw CSenseError(sense::kCoverOpen);
    }
    if (k == m_faults.errorAtRead) {
        // Data must go out before EndOfData, which destroys the renderer that Deliver uses.
        if (m_faults.errorWithData) {
            Deliver(static_cast<std::size_t>(std::min<std::uint64_t>(request, m_totalBytes - m_delivered)), out,
                    delivered);
        }
        EndOfData();
        throw CSenseError(m_faults.errorSense);
    }
}

void CScanEngine::Deliver(std::size_t n, std::uint8_t* out, std::size_t& delivered)
{
    // Leftovers of the buffered line go first, then whole lines, then a line is buffered for the
    // tail. With 300-byte lines and an empty buffer, 700 bytes take two direct lines and 100 bytes
    // of a third; the next call starts with its other 200. The byte stream is therefore the same
    // for any block sizes. n must not exceed what is left of the scan.
    const std::size_t bpl = m_line.size();
    std::size_t done = 0;
    while (done < n) {
        if (m_lineUsed < bpl) {
            const std::size_t take = std::min(bpl - m_lineUsed, n - done);
            std::memcpy(out + done, m_line.data() + m_lineUsed, take);
            m_lineUsed += take;
            done += take;
        } else if (n - done >= bpl) {
            m_renderer->RenderLine(m_nextLine++, out + done);  // whole lines straight into the block
            done += bpl;
        } else {
            m_renderer->RenderLine(m_nextLine++, m_line.data());
            m_lineUsed = 0;
        }
    }
    m_delivered += n;
    delivered = n;
}

void CScanEngine::EndOfData()
{
    // The snapshot and counters stay; the empty renderer alone makes the next read a command
    // sequence error.
    m_renderer.reset();
}

std::uint16_t CScanEngine::LedValue(int side, int colour) const
{
    const std::size_t at = (side == 0 ? 8u : 28u) + 2 * static_cast<std::size_t>(colour);
    const auto v = static_cast<std::uint16_t>((m_adjust[at] << 8) | m_adjust[at + 1]);
    // Caps the stored word at 8191, the top of the 13-bit range, whatever the adjustment data
    // holds.
    return std::min<std::uint16_t>(v, 8191);
}

std::vector<std::uint8_t> CScanEngine::FrontEndRegisters() const
{
    std::vector<std::uint8_t> r(32, 0);
    for (std::size_t c = 0; c < 3; ++c) {
        // The sides are 20 bytes apart in the adjustment data but 16 apart in the registers;
        // registers not set here read 0.
        r[c] = m_adjust[c];            // front gains
        r[4 + c] = m_adjust[4 + c];    // front offsets
        r[16 + c] = m_adjust[20 + c];  // back gains
        r[20 + c] = m_adjust[24 + c];  // back offsets
    }
    return r;
}

void CScanEngine::SetRegistData(int unit, std::span<const std::uint8_t> data)
{
    // Needs at least four bytes; a unit out of range throws from at(). TakeSnapshot reads unit 0,
    // the off value first and then the on value.
    std::copy_n(data.begin(), 4, m_regist.at(static_cast<std::size_t>(unit)).begin());
}

std::vector<std::uint8_t> CScanEngine::ShadingStatus(platform::IClock::TimePoint now) const
{
    std::vector<std::uint8_t> s(8, 0);
    // The end time itself already counts as ready.
    if (now < m_shadingUntil) {
        s[0] = 0x02;  // 02000000h: shading busy
    }
    return s;
}

} // namespace vscanner
